/*
 * Checks how LoadSettings and SaveSettings move a Configuration and the grid's column widths,
 * reached through the ColumnWidths interface, to and from an INI file. It reads the written file
 * back through IniFile to check section and key order and value formats. Store lists and scan
 * stamps go through SettingsFile and UpdateSettingsFile. One test forks a process that saves in a
 * loop and kills it at random times, to show a save replaces the file whole. The last test checks
 * the line layout of the first-run question.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <random>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QThread>

#include "common/Error.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

// The order matters: the GRID keys are expected in exactly this order.
const QStringList kCaptions = {QStringLiteral("RecId"),      QStringLiteral("ReceivedDate"),
                               QStringLiteral("SourceName"), QStringLiteral("InIndex"),
                               QStringLiteral("SentON"),     QStringLiteral("Subject"),
                               QStringLiteral("UpdateDate"), QStringLiteral("MsgContent"),
                               QStringLiteral("FromEmail"),  QStringLiteral("EntryID")};

// The grid's columns as the settings see them: ten captions, each with a width.
class FakeColumns : public ColumnWidths {
 public:
  // Every caption starts with the same width, so a changed width shows which key was read.
  explicit FakeColumns(int width = 64) {
    for (const QString& caption : kCaptions) widths[caption] = width;
  }
  QStringList Captions() const override { return kCaptions; }
  // value() gives 0 for a caption that is not in the map.
  int Width(const QString& caption) const override { return widths.value(caption); }
  void SetWidth(const QString& caption, int width) override { widths[caption] = width; }
  QMap<QString, int> widths;
};

class SettingsTest : public ::testing::Test {
 protected:
  QString path() const { return home_.home().GetSettingsFileName(); }
  // The text goes to feedwell.ini in the home, which the tests read back through path().
  void Write(const QByteArray& text) const { home_.WriteFile(QStringLiteral("feedwell.ini"), text); }

  test::TempHome home_{false};
};

// With no file, LoadSettings returns true to ask the first-run question. It resets the mail folder
// to "0", "0", "---", even replacing "left over", and leaves the flags, the limit and the widths
// as they were.
TEST_F(SettingsTest, FirstStartWithoutAFileGivesTheDefaultsAndAsksTheQuestion) {
  Configuration config;
  config.ScanSubFolders = false;  // options keep whatever state they have
  config.IncludeUnknown = true;
  config.MessageLimit = 42;
  config.FolderToScanStoreID = QStringLiteral("left over");
  FakeColumns columns(77);

  EXPECT_TRUE(LoadSettings(path(), config, &columns));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("0"));
  EXPECT_EQ(config.FolderName, QStringLiteral("---"));
  EXPECT_FALSE(config.ScanSubFolders);
  EXPECT_TRUE(config.IncludeUnknown);
  EXPECT_EQ(config.MessageLimit, 42);
  EXPECT_TRUE(config.ContactsFolderToScanEntryID.isEmpty());
  // The widths stay at 77, since there are no GRID keys to read.
  EXPECT_EQ(columns.widths, FakeColumns(77).widths);
  EXPECT_FALSE(QFile::exists(path())) << "reading must not create the file";
}

TEST_F(SettingsTest, SavedSettingsAndColumnWidthsSurviveARestart) {
  Configuration saved;
  saved.FolderToScanEntryID = QStringLiteral("Mail/דואר נכנס/a.b c");
  saved.FolderToScanStoreID = QStringLiteral("Mail");
  saved.FolderName = QStringLiteral("דואר נכנס");
  saved.ScanSubFolders = false;
  saved.IncludeUnknown = true;
  saved.MessageLimit = 5000;
  saved.ContactsFolderToScanEntryID = QStringLiteral("Contacts/Работа");
  saved.ContactsFolderToScanStoreID = QStringLiteral("Contacts");
  saved.ContactsFolderName = QStringLiteral("Работа");
  FakeColumns columns;
  // Widths 5, 15, …, 95 give each column its own value, so a key written to the wrong column would
  // show.
  for (int i = 0; i < kCaptions.size(); ++i) columns.SetWidth(kCaptions[i], 10 * i + 5);
  SaveSettings(path(), saved, &columns);

  Configuration restarted;  // a fresh start: the starting state of the dialog and the fields
  FakeColumns fresh;
  // false means a file exists and the question is not asked.
  EXPECT_FALSE(LoadSettings(path(), restarted, &fresh));
  EXPECT_EQ(restarted.FolderToScanEntryID, saved.FolderToScanEntryID);
  EXPECT_EQ(restarted.FolderToScanStoreID, saved.FolderToScanStoreID);
  EXPECT_EQ(restarted.FolderName, saved.FolderName);
  EXPECT_EQ(restarted.ScanSubFolders, saved.ScanSubFolders);
  EXPECT_EQ(restarted.IncludeUnknown, saved.IncludeUnknown);
  EXPECT_EQ(restarted.MessageLimit, 5000);
  EXPECT_EQ(restarted.ContactsFolderToScanEntryID, saved.ContactsFolderToScanEntryID);
  EXPECT_EQ(restarted.ContactsFolderToScanStoreID, saved.ContactsFolderToScanStoreID);
  EXPECT_EQ(restarted.ContactsFolderName, saved.ContactsFolderName);
  EXPECT_EQ(fresh.widths, columns.widths);

  // The keys stand in the order they are written, one "GRID" key per column.
  const IniFile ini(path());
  // ReadSectionKeys returns keys in file order, which is the order SaveSettings writes them.
  EXPECT_EQ(ini.ReadSectionKeys(QStringLiteral("DEFAULTS")),
            (QStringList{QStringLiteral("FOLDERSCANID"), QStringLiteral("STOREID"),
                         QStringLiteral("FOLDERNAME"), QStringLiteral("SCANSUBFOLDERS"),
                         QStringLiteral("INCLUDEUNKNOWN"), QStringLiteral("TOTALMESSAGES")}));
  EXPECT_EQ(
      ini.ReadSectionKeys(QStringLiteral("CONTACTS")),
      (QStringList{QStringLiteral("FOLDERSCANID"), QStringLiteral("STOREID"), QStringLiteral("FOLDERNAME")}));
  QStringList gridKeys;
  for (const QString& caption : kCaptions) gridKeys.append(QStringLiteral("WIDTHCOLUMN") + caption);
  EXPECT_EQ(ini.ReadSectionKeys(QStringLiteral("GRID")), gridKeys);
  // Flags are stored as "0" and "1", and the limit as a decimal number.
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("SCANSUBFOLDERS"), {}),
            QStringLiteral("0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("INCLUDEUNKNOWN"), {}),
            QStringLiteral("1"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("DEFAULTS"), QStringLiteral("TOTALMESSAGES"), {}),
            QStringLiteral("5000"));
}

TEST_F(SettingsTest, OkWithoutAContactsFolderAsksAgainAtEveryReading) {
  Configuration config;
  config.FolderToScanEntryID = QStringLiteral("Mail/Inbox");
  SaveSettings(path(), config, nullptr);
  // The contacts key is present with an empty value, not missing: the fallback "absent" is not
  // what comes back.
  EXPECT_EQ(IniFile(path()).ReadString(QStringLiteral("CONTACTS"), QStringLiteral("FOLDERSCANID"),
                                       QStringLiteral("absent")),
            QString());

  // Even a contacts folder chosen in memory meanwhile gives way to the stored empty one.
  Configuration later;
  later.ContactsFolderToScanEntryID = QStringLiteral("Contacts");
  // An empty stored contacts folder makes every load return true and clears the in-memory choice.
  EXPECT_TRUE(LoadSettings(path(), later, nullptr));
  EXPECT_TRUE(later.ContactsFolderToScanEntryID.isEmpty());
  EXPECT_TRUE(LoadSettings(path(), later, nullptr));
}

// Keys the file lacks leave their holders as they are: after a first cancelled dialog a contacts
// folder chosen in it stays, while the mail folder falls back to "0", "0", "---".
TEST_F(SettingsTest, AbsentKeysKeepTheCurrentValues) {
  // The file holds only STOREID in DEFAULTS and one column width. The entry ID and name still fall
  // back to "0" and "---", while the missing CONTACTS section leaves the contacts fields
  // untouched. LoadSettings returns false because the file exists.
  Write("[DEFAULTS]\nSTOREID=S\n[GRID]\nWIDTHCOLUMNSubject=300\n");
  Configuration config;
  config.FolderToScanEntryID = QStringLiteral("chosen");
  config.FolderName = QStringLiteral("Chosen");
  config.ContactsFolderToScanEntryID = QStringLiteral("Contacts");
  config.ContactsFolderToScanStoreID = QStringLiteral("CS");
  config.ContactsFolderName = QStringLiteral("My contacts");
  FakeColumns columns(50);

  EXPECT_FALSE(LoadSettings(path(), config, &columns));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("S"));
  EXPECT_EQ(config.FolderName, QStringLiteral("---"));
  EXPECT_EQ(config.ContactsFolderToScanEntryID, QStringLiteral("Contacts"));
  EXPECT_EQ(config.ContactsFolderToScanStoreID, QStringLiteral("CS"));
  EXPECT_EQ(config.ContactsFolderName, QStringLiteral("My contacts"));
  for (const QString& caption : kCaptions)
    EXPECT_EQ(columns.Width(caption), caption == QLatin1String("Subject") ? 300 : 50)
        << caption.toStdString();
}

TEST_F(SettingsTest, ReadsFlagsAndNumbersOrKeepsTheCurrentValue) {
  struct Case {
    const char* stored;
    bool flagFromCleared;  // the box's state after reading, when it was cleared before
    bool flagFromTicked;   // … when it was ticked before
    int limit;             // the limit after reading, when it was 100 before
  };
  // Reading "0x1F" gives 31, so hexadecimal counts. Text that is not an integer, such as "yes",
  // "", "12abc" or "1.5", keeps the previous flag and the limit of 100. "99999999999" is an
  // integer and not zero, so it sets the flags, but it is too large for the limit and the width,
  // which stay 100.
  const Case cases[] = {
      {"2", true, true, 2},
      {"yes", false, true, 100},
      {"0", false, false, 0},
      {"1", true, true, 1},
      {"-1", true, true, -1},
      {"5000", true, true, 5000},
      {"0x1F", true, true, 31},
      {"0X0", false, false, 0},
      {"abc", false, true, 100},
      {"", false, true, 100},
      {"12abc", false, true, 100},
      {"1.5", false, true, 100},
      {"99999999999", true, true, 100},  // an integer, but too large for the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same stored text goes into both flags, the limit and one width, so a single case checks
    // all four readers.
    Write(QByteArray("[DEFAULTS]\nSCANSUBFOLDERS=") + c.stored + "\nINCLUDEUNKNOWN=" + c.stored +
          "\nTOTALMESSAGES=" + c.stored + "\n[GRID]\nWIDTHCOLUMNRecId=" + c.stored + "\n");
    Configuration config;
    config.ScanSubFolders = false;
    config.IncludeUnknown = true;
    FakeColumns columns(100);
    LoadSettings(path(), config, &columns);
    EXPECT_EQ(config.ScanSubFolders, c.flagFromCleared);
    EXPECT_EQ(config.IncludeUnknown, c.flagFromTicked);
    EXPECT_EQ(config.MessageLimit, c.limit);
    EXPECT_EQ(columns.Width(QStringLiteral("RecId")), c.limit);
  }
}

// Section and key names match in any letter case, for example "[grid]" with "widthcolumnsubject".
TEST_F(SettingsTest, MatchesSectionsAndKeysInAnyLetterCase) {
  Write(
      "[defaults]\nFolderScanId=e1\nstoreid=s1\nfoldername=Inbox\ntotalMessages=7\n"
      "[Contacts]\nfolderscanid=c1\n[grid]\nwidthcolumnsubject=222\n");
  Configuration config;
  FakeColumns columns;
  EXPECT_FALSE(LoadSettings(path(), config, &columns));
  EXPECT_EQ(config.FolderToScanEntryID, QStringLiteral("e1"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("s1"));
  EXPECT_EQ(config.FolderName, QStringLiteral("Inbox"));
  EXPECT_EQ(config.MessageLimit, 7);
  EXPECT_EQ(config.ContactsFolderToScanEntryID, QStringLiteral("c1"));
  EXPECT_EQ(columns.Width(QStringLiteral("Subject")), 222);
}

// Each value is saved with 10000 characters and read back cut to 2047. A non-Latin letter counts
// as one character, as shown with "ש".
TEST_F(SettingsTest, LongValuesAreReadBackCut) {
  Configuration config;
  config.FolderToScanEntryID = QString(10000, u'e');
  config.FolderName = QString(10000, u'ש');
  config.ContactsFolderToScanEntryID = QStringLiteral("c");
  SaveSettings(path(), config, nullptr);
  Configuration read;
  LoadSettings(path(), read, nullptr);
  EXPECT_EQ(read.FolderToScanEntryID, QString(2047, u'e'));
  EXPECT_EQ(read.FolderName, QString(2047, u'ש'));
}

// A save into a missing folder must say "does not exist", and a save whose path is a directory
// must say "is a folder". Either message must also contain the parent directory's path.
TEST_F(SettingsTest, ARefusedSaveNamesTheFileAndTheReason) {
  home_.WriteFile(QStringLiteral("a-directory/x"), "x");
  const struct {
    QString path;
    const char* says;
  } cases[] = {
      {home_.Path(QStringLiteral("missing/folder/feedwell.ini")), "does not exist"},
      {home_.Path(QStringLiteral("a-directory")), "is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    try {
      SaveSettings(c.path, Configuration(), nullptr);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // section(u'/', 0, -2) drops the last path component, leaving the parent directory.
      EXPECT_TRUE(e.message().contains(c.path.section(u'/', 0, -2))) << e.what();
      EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.what();
    }
  }
}

// One save is one write of the whole file: the keys it does not own (another run's time stamps, the
// store profile, keys of a later version) are kept as they were.
TEST_F(SettingsTest, ASaveKeepsWhatItDoesNotOwn) {
  // The save must leave the Default stamp, the PROFILE store and the LATER section exactly as they
  // were.
  Write("[Default]\nUpdateDate=stamp\n[PROFILE]\nStore1=Mail\nStore1CAFile=/ca.pem\n[LATER]\nKey=v\n");
  Configuration config;
  config.ContactsFolderToScanEntryID = QStringLiteral("c");
  SaveSettings(path(), config, nullptr);
  const IniFile ini(path());
  EXPECT_EQ(ini.ReadString(QStringLiteral("Default"), QStringLiteral("UpdateDate"), {}),
            QStringLiteral("stamp"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("LATER"), QStringLiteral("Key"), {}), QStringLiteral("v"));
  // Store1 together with Store1CAFile reads as one store that carries its CA file.
  ProfileStore mail = ProfileStore::At(QStringLiteral("Mail"));
  mail.caFile = QStringLiteral("/ca.pem");
  EXPECT_EQ(feedwell::SettingsFile(path()).ReadStores(), QVector<ProfileStore>{mail});
}

TEST_F(SettingsTest, StoresRoundTripInProfileOrderAndReplaceTheOldList) {
  // Numbers give the order, not the file's order; empty entries are no stores.
  Write("[PROFILE]\nStore10=ten\nStore2=two\nStore3=\nstore1=one\nStore2PasswordCommand=pass show x\n");
  feedwell::SettingsFile file(path());
  ProfileStore two = ProfileStore::At(QStringLiteral("two"));
  two.passwordCommand = QStringLiteral("pass show x");
  EXPECT_EQ(file.ReadStores(), (QVector<ProfileStore>{ProfileStore::At(QStringLiteral("one")), two,
                                                      ProfileStore::At(QStringLiteral("ten"))}));
  ProfileStore account = ProfileStore::At(QStringLiteral("imaps://alice@mail.example.org"));
  account.passwordCommand = QStringLiteral("secret-tool lookup x y");
  account.caFile = QStringLiteral("/ca.pem");
  account.signIn = QStringLiteral("oauth2");
  account.oauthProvider = QStringLiteral("custom");
  account.oauthClientId = QStringLiteral("feedwell-desktop");
  account.oauthAuthorizationUrl = QStringLiteral("https://auth.example.org/authorize");
  account.oauthTokenUrl = QStringLiteral("https://auth.example.org/token");
  account.oauthScope = QStringLiteral("imap offline");
  const QVector<ProfileStore> stores = {account, ProfileStore::At(QStringLiteral("Contacts"))};
  file.WriteStores(stores);
  file.Save();
  EXPECT_EQ(feedwell::SettingsFile(path()).ReadStores(), stores);
  // The new list has 10 keys: the account's name plus its eight options make nine, and "Contacts"
  // adds one. The old Store2, Store3, Store10 and the option of Store2 are gone.
  EXPECT_EQ(IniFile(path()).ReadSectionKeys(QStringLiteral("PROFILE")).size(), 10)
      << "the old list is gone, options of the second store included";
}

TEST_F(SettingsTest, ScanStampsRoundTripAndFallBackToNow) {
  const DateTime now = EncodeDateTime(2026, 12, 12, 10, 0, 0);
  int readings = 0;
  // The clock counts its readings, so the test can tell how many stamps fell back to now.
  const auto clock = [&] {
    ++readings;
    return now;
  };
  // With no file, both stamps fall back to the clock, which takes two readings.
  EXPECT_EQ(feedwell::SettingsFile(path()).ReadScanStamps(clock).UpdateLastNew, now);
  EXPECT_EQ(readings, 2) << "each stamp takes its own reading";
  const ScanStamps stamps{EncodeDateTime(2026, 1, 2, 3, 4, 5), EncodeDateTime(2026, 1, 1)};
  UpdateSettingsFile(path(), [&](feedwell::SettingsFile& file) { file.WriteScanStamps(stamps); });
  const ScanStamps read = feedwell::SettingsFile(path()).ReadScanStamps(clock);
  EXPECT_EQ(read.UpdateDate, stamps.UpdateDate);
  EXPECT_EQ(read.UpdateLastNew, stamps.UpdateLastNew);
}

// A process killed at any point of a save leaves the file it had before or the one it was writing,
// whole, and never a mixture.
TEST_F(SettingsTest, ASaveKilledAtRandomLeavesTheOldOrTheNewFile) {
  // A 20000-character value makes each save take long enough to be killed partway through.
  Configuration a;
  a.FolderName = QStringLiteral("A");
  a.ContactsFolderToScanEntryID = QString(20000, u'a');  // a save takes a moment
  Configuration b = a;
  b.FolderName = QStringLiteral("B");
  b.ContactsFolderToScanEntryID = QString(20000, u'b');
  SaveSettings(path(), a, nullptr);
  // The fixed seed makes the sleep times the same on every run.
  std::mt19937 random(7);
  for (int attempt = 0; attempt < 30; ++attempt) {
    // The child saves b and then a in an endless loop, so only SIGKILL should end it. Any error
    // leads to _exit(1), which the WIFSIGNALED check then reports; _exit also keeps the child from
    // running the parent's exit handlers.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        for (;;) {
          SaveSettings(path(), b, nullptr);
          SaveSettings(path(), a, nullptr);
        }
      } catch (...) {
      }
      _exit(1);
    }
    // The kill lands after 0 to 20 ms, at a random point of a save.
    QThread::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";
    Configuration read;
    LoadSettings(path(), read, nullptr);
    // The contacts value must belong to the same save as the folder name, cut to 2047 characters.
    // An "A" name next to "b" text would show a mixed file.
    const QString expected = read.FolderName == u"A" ? a.ContactsFolderToScanEntryID.left(2047)
                                                     : b.ContactsFolderToScanEntryID.left(2047);
    EXPECT_TRUE(read.FolderName == u"A" || read.FolderName == u"B") << attempt;
    EXPECT_EQ(read.ContactsFolderToScanEntryID, expected) << attempt;
  }
  // What killed saves leave behind is cleared by the next save under the lock.
  SaveSettings(path(), a, nullptr);
  // After this save, counting hidden entries too, the home must hold feedwell.ini and nothing
  // else, so any temporary files from killed saves are gone.
  EXPECT_EQ(QDir(home_.home().dir()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("feedwell.ini")});
}

TEST(FirstRunQuestion, ReadsAsSevenLinesTheSixthEmpty) {
  // The lines are separated by carriage returns alone, so splitting on '\r' gives seven parts.
  const QStringList lines = FirstRunQuestion().split(u'\r');
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], QStringLiteral("In order to create list you would need"));
  EXPECT_TRUE(lines[5].isEmpty());
  EXPECT_EQ(lines[6], QStringLiteral("Run properties now?"));
  EXPECT_FALSE(FirstRunQuestion().contains(u'\n'));
}

}  // namespace
}  // namespace feedwell
