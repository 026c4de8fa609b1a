/*
 * Tests StartSession, which fills a Session from a temporary home and answers a status line made
 * of the two time stamps it reads from the settings' Default section. The fixture fixes the clock
 * and the default locale, so the status text and the fallback to "now" are predictable. Each test
 * writes files into the home first and then checks the Session's fields. The failure tests show
 * the order of the steps: the record template is read first, then the folder-to-scan identifier is
 * reset, then the table is opened, then the time stamps are read. A raising step leaves the later
 * fields at their values from before the call.
 */
#include "collection/Startup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/TextFile.h"
#include "settings/IniFile.h"
#include "support/TableFixtures.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  // The German default makes DateTimeToText write day-first dotted dates. The previous default is
  // kept so that TearDown gives other tests back the locale they started with.
  void SetUp() override {
    previousLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  void TearDown() override { QLocale::setDefault(previousLocale_); }

  // Builds the exact status line StartSession answers. It uses the same DateTimeToText, so the
  // expected text follows whatever locale is current.
  static QString Status(DateTime update, DateTime last) {
    return QStringLiteral("UpdateDate: ") + DateTimeToText(update) + QStringLiteral("   UpdateLast: ") +
           DateTimeToText(last);
  }

  // Members are initialized in declaration order, so now_ is set before clock_ uses it, and home_
  // exists before session_ is built from it.
  const DateTime now_ = EncodeDateTime(2026, 12, 11, 9, 30, 15);
  // While the fixture lives, a time stamp that falls back to the current time comes out exactly as
  // now_.
  ScopedFixedClock clock_{now_};
  test::TempHome home_;
  Session session_{home_.home()};
  QLocale previousLocale_;
};

TEST_F(StartupTest, FirstStartWithoutFilesLeavesTheTableClosed) {
  // A value other than "0" beforehand shows that StartSession resets it even when no table file
  // exists.
  session_.config.FolderToScanEntryID = QStringLiteral("something");
  const QString status = StartSession(session_);
  EXPECT_FALSE(session_.table.IsOpen());
  EXPECT_EQ(session_.table.RecordCount(), 0);
  EXPECT_EQ(session_.config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_EQ(session_.recordTemplate, ReadTextFile(home_.Path(QStringLiteral("Templates/msgrecord.html"))));
  // "memTemplate" is the Session's value before the template is read (see the failure test), so
  // inequality proves the file was loaded.
  EXPECT_NE(session_.recordTemplate, QStringLiteral("memTemplate"));
  EXPECT_EQ(session_.FUpdateDate, now_);
  EXPECT_EQ(session_.FUpdateLastNew, now_);
  EXPECT_EQ(status, Status(now_, now_));
  // Checks the German rendering directly: day, month, year with dots, then the time.
  EXPECT_TRUE(status.startsWith(QStringLiteral("UpdateDate: 11.12.2026 09:30:15")));
}

TEST_F(StartupTest, LoadsTheTableAndTheTimeStamps) {
  // With 130 records written, the count below proves the whole table was loaded.
  test::WriteTableFile(home_.home().GetDataFileName(), 130);
  const DateTime update = EncodeDateTime(2026, 3, 4, 5, 6, 7);
  const DateTime last = EncodeDateTime(2026, 2, 1);
  IniFile settings(home_.home().GetSettingsFileName());
  settings.WriteDateTime(QStringLiteral("Default"), QStringLiteral("UpdateDate"), update);
  settings.WriteDateTime(QStringLiteral("Default"), QStringLiteral("UpdateLastNew"), last);
  settings.Save();

  EXPECT_EQ(StartSession(session_), Status(update, last));
  EXPECT_EQ(session_.table.RecordCount(), 130);
  // After loading, the cursor stands on the first record.
  EXPECT_EQ(session_.table.CurrentIndex(), 0);
  EXPECT_EQ(session_.FUpdateDate, update);
  EXPECT_EQ(session_.FUpdateLastNew, last);
}

// Each time stamp falls back to the current time on its own.
TEST_F(StartupTest, TimeStampsAreReadIndependently) {
  // good is written through DateTimeToText, so it parses back under the German locale. The same
  // moment written in another locale's form does not parse and falls back to now_.
  const DateTime good = EncodeDateTime(2025, 7, 8, 23, 59, 58);
  const QString goodText = DateTimeToText(good);
  // A null QString means the key is not written at all, which differs from an empty string that
  // writes an empty value. The loop tests isNull, not isEmpty, to keep the two cases apart.
  struct Case {
    const char* what;
    QString updateDate;  // null: key absent
    QString updateLastNew;
    DateTime expectedUpdate;
    DateTime expectedLast;
  } cases[] = {
      {"update unparsable", QStringLiteral("gibberish"), goodText, now_, good},
      {"last unparsable", goodText, QStringLiteral("13/45/2020"), good, now_},
      {"update empty", QStringLiteral(""), goodText, now_, good},
      {"last absent", goodText, QString(), good, now_},
      {"other locale's text", QStringLiteral("7/8/2025 11:59:58 PM"), goodText, now_, good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh settings file, so keys left by the previous case cannot leak
    // in.
    QFile::remove(home_.home().GetSettingsFileName());
    IniFile settings(home_.home().GetSettingsFileName());
    if (!c.updateDate.isNull())
      settings.WriteString(QStringLiteral("Default"), QStringLiteral("UpdateDate"), c.updateDate);
    if (!c.updateLastNew.isNull())
      settings.WriteString(QStringLiteral("Default"), QStringLiteral("UpdateLastNew"), c.updateLastNew);
    // The "DEFAULTS" section is another one and must not be read.
    settings.WriteString(QStringLiteral("DEFAULTS"), QStringLiteral("UpdateDate"), goodText);
    settings.Save();
    // A new Session per case, since the fixture's session_ would carry values from the previous
    // round.
    Session session(home_.home());
    EXPECT_EQ(StartSession(session), Status(c.expectedUpdate, c.expectedLast));
    EXPECT_EQ(session.FUpdateDate, c.expectedUpdate);
    EXPECT_EQ(session.FUpdateLastNew, c.expectedLast);
  }
}

// The first failing step raises; the steps after it do not run.
TEST_F(StartupTest, FailureStopsTheLaterSteps) {
  test::WriteTableFile(home_.home().GetDataFileName(), 5);
  IniFile settings(home_.home().GetSettingsFileName());
  settings.WriteDateTime(QStringLiteral("Default"), QStringLiteral("UpdateDate"),
                         EncodeDateTime(2020, 1, 1, 1, 1, 1));
  settings.Save();
  QFile::remove(home_.Path(QStringLiteral("Templates/msgrecord.html")));
  session_.config.FolderToScanEntryID = QStringLiteral("kept");

  // Uses try/catch with ADD_FAILURE rather than EXPECT_THROW, so the Error's message can be
  // checked as well.
  try {
    StartSession(session_);
    ADD_FAILURE() << "started without a template";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("msgrecord.html"))) << e.what();
  }
  EXPECT_EQ(session_.recordTemplate, QStringLiteral("memTemplate"));
  EXPECT_EQ(session_.config.FolderToScanEntryID, QStringLiteral("kept"));
  EXPECT_FALSE(session_.table.IsOpen());
  // Both stamps stay 0, their value before the call, although the settings held an update date:
  // the time-stamp step never ran.
  EXPECT_EQ(session_.FUpdateDate, 0);
  EXPECT_EQ(session_.FUpdateLastNew, 0);
}

TEST_F(StartupTest, UnreadableTableFileStopsBeforeTheTimeStamps) {
  // The file exists but is no table, so opening it raises after the template was read and the
  // folder identifier was reset.
  home_.WriteFile(QStringLiteral("feedwell.data"), "this is no table");
  EXPECT_THROW(StartSession(session_), Error);
  EXPECT_NE(session_.recordTemplate, QStringLiteral("memTemplate"));
  EXPECT_EQ(session_.config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_FALSE(session_.table.IsOpen());
  EXPECT_EQ(session_.FUpdateDate, 0);
  EXPECT_EQ(session_.FUpdateLastNew, 0);
}

}  // namespace
}  // namespace feedwell
