/*
 * Drives the built feedwell executable, found through FEEDWELL_EXE, in throwaway homes made by
 * CommandHome. It checks the contacts, scan, folders and configure commands by their exit codes,
 * their stdout and stderr, and the files they leave behind: contact thumbnails, the message table,
 * the page and the time stamps in the settings. TotalAndNew reads the counts from the scan's
 * result line. HasTerminalControls tells whether printed text still holds raw terminal control or
 * bidirectional characters. Each case builds its own CommandHome, so no run sees files from
 * another.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include "collection/MessageTable.h"
#include "common/TextFile.h"
#include "settings/IniFile.h"
#include "support/CommandHome.h"
#include "support/QtPrinters.h"

namespace feedwell {
namespace {

using test::CommandHome;
using test::RunResult;

// "   Total: T   New: N" of the result line, or -1s when it is missing.
std::pair<int, int> TotalAndNew(const QString& out) {
  // MultilineOption lets ^ and $ match at any line of the output. The three-blank separators must
  // match exactly. Example: "Last Scanned: X   Total: 4   New: 4" gives {4, 4}.
  static const QRegularExpression result(QStringLiteral("^Last Scanned: .+   Total: (\\d+)   New: (\\d+)$"),
                                         QRegularExpression::MultilineOption);
  const QRegularExpressionMatch m = result.match(out);
  // A missing result line gives {-1, -1}, which fails the equality checks with the output printed,
  // instead of reading empty captures.
  if (!m.hasMatch()) return {-1, -1};
  return {m.captured(1).toInt(), m.captured(2).toInt()};
}

TEST(ScanCommand, ContactsThenScanMakeThumbnailsTablePageAndTimeStamps) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  CommandHome home;
  // Only the file name matters here: a marker in Data/Exclude makes dave an excluded sender for
  // the scan, yet his card still gets a thumbnail below.
  home.WriteFile(QStringLiteral("Data/Exclude/dave@example.com.bmp"), "BM");

  const RunResult contacts = home.Run(QStringLiteral("contacts"));
  ASSERT_EQ(contacts.exitCode, 0) << contacts.err.toStdString();
  for (const char* address : {"alice@example.com", "BOB@Example.com", "dave@example.com"}) {
    const QImage thumb(home.Path(QStringLiteral("Data/contacts/%1.bmp").arg(QLatin1String(address))), "BMP");
    EXPECT_EQ(thumb.size(), QSize(70, 70)) << address;
  }
  // The thumbnails alone: no working file stays behind.
  EXPECT_EQ(QDir(home.Path(QStringLiteral("Data/contacts")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{QStringLiteral("BOB@Example.com.bmp"), QStringLiteral("alice@example.com.bmp"),
                         QStringLiteral("dave@example.com.bmp")}));

  const RunResult scan = home.Run(QStringLiteral("scan"));
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  // alice and bob (whose thumbnail is in capitals) in the inbox, alice twice in Sub; carol has no
  // thumbnail and dave a marker.
  EXPECT_EQ(TotalAndNew(scan.out), std::make_pair(4, 4)) << scan.out.toStdString();
  // The scan's output names the page it wrote.
  EXPECT_TRUE(scan.out.contains(home.home().PagePath()));

  MessageTable table;
  table.LoadFromFile(home.home().GetDataFileName());
  QStringList sources;
  // Pairs of source folder and subject, sorted, make the comparison independent of the table's
  // record order.
  for (const MessageRecord& r : table.Records()) sources << r.SourceName + u':' + r.Subject;
  sources.sort();
  EXPECT_EQ(sources,
            (QStringList{QStringLiteral("Mail:Lunch at noon"), QStringLiteral("Mail:Slides for Thursday"),
                         QStringLiteral("Sub:Second in Sub"), QStringLiteral("Sub:שלום מהתיקייה Sub")}));

  const QString page = ReadTextFile(home.home().PagePath());
  EXPECT_TRUE(page.contains(QStringLiteral("שלום מהתיקייה Sub")));
  EXPECT_TRUE(page.contains(QStringLiteral("Slides for Thursday")));
  // The excluded sender's and the unknown sender's messages must not reach the page.
  EXPECT_FALSE(page.contains(QStringLiteral("Excluded sender")));
  EXPECT_FALSE(page.contains(QStringLiteral("Not in the address book")));
  // bob writes as bob@example.com; his thumbnail carries the card's spelling, and the page the file's.
  EXPECT_TRUE(page.contains(QStringLiteral("src=\"contacts/BOB@Example.com.bmp\"")));
  // Only the thumbnail file's real spelling may appear; a lower-cased path would point at no file
  // on a case-sensitive file system.
  EXPECT_FALSE(page.contains(QStringLiteral("contacts/bob@example.com.bmp")));

  const IniFile settings(home.home().GetSettingsFileName());
  // -1 stands for a missing key, so the first check shows the scan wrote UpdateDate. Because this
  // scan inserted messages, UpdateLastNew must carry the same stamp.
  const DateTime stamp = settings.ReadDateTime(QStringLiteral("Default"), QStringLiteral("UpdateDate"), -1);
  EXPECT_NE(stamp, -1);
  EXPECT_EQ(settings.ReadDateTime(QStringLiteral("Default"), QStringLiteral("UpdateLastNew"), -1), stamp);

  // A second scan finds the same messages and inserts none.
  const RunResult again = home.Run(QStringLiteral("scan"));
  ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
  // Already stored messages are recognised, so the total stays 4 and nothing new is inserted.
  EXPECT_EQ(TotalAndNew(again.out), std::make_pair(4, 0)) << again.out.toStdString();
}

// The options come from the settings file: limit per folder, subfolders, the sender filter.
TEST(ScanCommand, OptionsFromTheSettingsFile) {
  // TOTALMESSAGES limits each folder: with subfolders, a limit of 1 gives 2, one from Mail and one
  // from Sub. INCLUDEUNKNOWN=0 before any contacts run admits no sender, because no thumbnail
  // exists yet.
  const struct {
    const char* defaults;
    int inserted;
  } cases[] = {
      {"SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=1\nTOTALMESSAGES=100\n", 6},
      {"SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=1\nTOTALMESSAGES=1\n", 2},
      {"SCANSUBFOLDERS=0\nINCLUDEUNKNOWN=1\nTOTALMESSAGES=3\n", 3},
      {"SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=0\nTOTALMESSAGES=0\n", 0},
      {"SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=0\nTOTALMESSAGES=100\n", 0},  // no thumbnails made yet
  };
  for (const auto& c : cases) {
    // A fresh home for each row keeps one row's stored table from changing the next row's New
    // count.
    CommandHome home;
    home.WriteSettings(QLatin1String(c.defaults));
    const RunResult scan = home.Run(QStringLiteral("scan"));
    ASSERT_EQ(scan.exitCode, 0) << c.defaults << scan.err.toStdString();
    EXPECT_EQ(TotalAndNew(scan.out).second, c.inserted) << c.defaults << scan.out.toStdString();
  }
}

// Runs that cannot start or fail on the way exit 1 with a message on stderr and write no page.
TEST(ScanCommand, FailuresExitOneWithAMessage) {
  const struct {
    const char* command;
    const char* defaults;
    const char* contacts;
    bool settingsFile;
    const char* message;
  } cases[] = {
      {"scan", "FOLDERSCANID=0\n", "", true, "Select folder to scan!"},
      {"scan", "", "", false, "Select folder to scan!"},
      {"scan", "FOLDERSCANID=Gone\n", "", true, "Gone"},
      {"contacts", "", "", true, "Select a contacts folder first"},
      {"contacts", "", "FOLDERSCANID=Gone\n", true, "Gone"},
  };
  for (const auto& c : cases) {
    CommandHome home;
    home.WriteSettings(QLatin1String(c.defaults), QLatin1String(c.contacts));
    // The file is removed after WriteSettings, so the run starts with no settings file at all.
    if (!c.settingsFile) QFile::remove(home.home().GetSettingsFileName());
    const RunResult run = home.Run(QLatin1String(c.command));
    EXPECT_EQ(run.exitCode, 1) << c.command << " " << c.defaults << c.contacts;
    EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    // No failing run may publish a page.
    EXPECT_FALSE(QFile::exists(home.home().PagePath()));
  }
}

// Without Data/contacts every card fails; the run says so, exits 1 and makes no folder.
TEST(ScanCommand, ContactsRunInWhichEveryCardFailedExitsOne) {
  CommandHome home;
  // Without the output folder, every card fails; the message must report the count of 3, and the
  // folder must not be created on the way.
  QDir(home.Path(QStringLiteral("Data/contacts"))).removeRecursively();
  const RunResult run = home.Run(QStringLiteral("contacts"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.startsWith(QStringLiteral(
      "feedwell contacts: No thumbnail was written: all 3 card images failed. The first failure: ")))
      << run.err.toStdString();
  EXPECT_FALSE(QDir(home.Path(QStringLiteral("Data/contacts"))).exists());
}

// A sender filter folder that exists but cannot be listed holds the whole scan back: exit 1, the
// folder named, nothing stored or published.
TEST(ScanCommand, FilterFolderThatCannotBeListedHoldsTheScanBack) {
  // Each filter folder in turn is replaced by a plain file of the same name, so it exists but
  // cannot be listed.
  for (const char* folder : {"Data/Exclude", "Data/contacts"}) {
    CommandHome home;
    home.WriteSettings(QStringLiteral("SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=0\n"));
    // A contacts run first makes thumbnails, so the scan would otherwise have senders to admit.
    ASSERT_EQ(home.Run(QStringLiteral("contacts")).exitCode, 0);
    QDir(home.Path(QLatin1String(folder))).removeRecursively();
    home.WriteFile(QLatin1String(folder), "not a folder");
    const RunResult scan = home.Run(QStringLiteral("scan"));
    EXPECT_EQ(scan.exitCode, 1) << folder;
    EXPECT_TRUE(scan.err.contains(home.Path(QLatin1String(folder)))) << scan.err.toStdString();
    EXPECT_FALSE(QFile::exists(home.home().PagePath())) << folder;
    // Neither the page nor the table file may appear: the scan stops before storing anything.
    EXPECT_FALSE(QFile::exists(home.home().GetDataFileName())) << folder;
  }
}

bool HasTerminalControls(const QString& text) {
  for (const QChar c : text) {
    // C0 controls other than newline, DEL together with the C1 range, the bidirectional embeddings
    // and overrides (U+202A to U+202E) and the isolates (U+2066 to U+2069) all count.
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != u'\n') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e) ||
        (u >= 0x2066 && u <= 0x2069))
      return true;
  }
  return false;
}

// Mail text reaches the terminal with its control characters escaped, in every command's output
// and error lines: escape sequences in a subject cannot retitle or clear the terminal, a folder
// name cannot either, and bidirectional overrides cannot reorder a line. Hebrew stays as it is.
TEST(ScanCommand, MailTextIsPrintedTerminalSafe) {
  CommandHome home;
  // A folder name holding ESC and a screen-clear sequence; the leading dot in Mail/. makes it a
  // subfolder of Mail.
  const QString evil = QStringLiteral("Evil\x1b[2J");
  const QString evilDir = QStringLiteral("Mail/.") + evil;
  home.WriteFile(QStringLiteral("Mail/cur/fx-07-m5:2,S"),
                 "From: Alice Example <alice@example.com>\r\n"
                 "Subject: =?utf-8?q?=1B]0;pwned=07=1B[2JHello?=\r\n"
                 "Date: Mon, 4 Mar 2024 10:00:00 +0000\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nhi\r\n");
  home.WriteFile(evilDir + QStringLiteral("/cur/fx-08-m6:2,S"),
                 "From: Alice Example <alice@example.com>\r\n"
                 "Subject: =?utf-8?q?=C2=9B2J_=E2=80=AEexe.txt_=D7=A9=D7=9C=D7=95=D7=9D?=\r\n"
                 "Date: Mon, 4 Mar 2024 11:00:00 +0000\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nhi\r\n");
  // WriteFile created only cur, so new and tmp are added to make the folder a complete maildir.
  for (const char* sub : {"/new", "/tmp"})
    ASSERT_TRUE(QDir().mkpath(home.Path(evilDir + QLatin1String(sub))));
  home.WriteSettings(QStringLiteral("SCANSUBFOLDERS=1\nINCLUDEUNKNOWN=1\n"));

  // --verbose makes the scan list each subject on a "- " line, which puts mail text on stdout.
  const RunResult scan = home.Run(QStringLiteral("--verbose"), {QStringLiteral("scan")});
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  EXPECT_FALSE(HasTerminalControls(scan.out));
  EXPECT_TRUE(scan.out.contains(QStringLiteral("- \\x1b]0;pwned\\x07\\x1b[2JHello\n")))
      << scan.out.toStdString();
  EXPECT_TRUE(scan.out.contains(QStringLiteral(u"- \\x9b2J \\u202eexe.txt שלום\n")))
      << scan.out.toStdString();
  // The folder name is escaped in the progress line as well as the subjects.
  EXPECT_TRUE(scan.out.contains(QStringLiteral("Start scanning [Evil\\x1b[2J]")));
  // Hebrew letters are not controls and must print unchanged.
  EXPECT_TRUE(scan.out.contains(QStringLiteral(u"- שלום מהתיקייה Sub\n")));

  const RunResult folders = home.Run(QStringLiteral("folders"));
  ASSERT_EQ(folders.exitCode, 0) << folders.err.toStdString();
  EXPECT_FALSE(HasTerminalControls(folders.out));
  // The folders listing escapes both the shown path and the entry id.
  EXPECT_TRUE(folders.out.contains(QStringLiteral("  Mail/Evil\\x1b[2J    entry id: .Evil\\x1b[2J")))
      << folders.out.toStdString();

  const RunResult configure = home.Run(QStringLiteral("configure"),
                                       {QStringLiteral("--scan-folder"), QStringLiteral("Mail/") + evil});
  ASSERT_EQ(configure.exitCode, 0) << configure.err.toStdString();
  EXPECT_FALSE(HasTerminalControls(configure.out));
  EXPECT_TRUE(
      configure.out.contains(QStringLiteral("  Scan folder:   Evil\\x1b[2J  (.Evil\\x1b[2J in Mail)")))
      << configure.out.toStdString();

  const RunResult wrong =
      home.Run(QStringLiteral("configure"),
               {QStringLiteral("--scan-folder"), QStringLiteral("Mail/Gone\x1b]0;pwned\x07")});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_FALSE(HasTerminalControls(wrong.err));
  EXPECT_TRUE(
      wrong.err.contains(QStringLiteral("no folder \"Mail/Gone\\x1b]0;pwned\\x07\" in the mail store.")))
      << wrong.err.toStdString();
  EXPECT_TRUE(wrong.err.contains(QStringLiteral("\n  Mail/Evil\\x1b[2J"))) << wrong.err.toStdString();
}

}  // namespace
}  // namespace feedwell
