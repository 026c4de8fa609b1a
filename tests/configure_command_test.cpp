/*
 * Runs the configure command against a temporary home and checks the settings file it writes. It
 * runs the command in process through RunConfigure with captured output streams, and also as the
 * built executable. The fixture builds a Maildir++ store and a store of vCard files. Tests pass
 * store roots with --store, name folders by the paths the stores list, and read keys back through
 * IniFile or LoadSettings. Refusals arrive as thrown Error or UsageError, and each one is checked
 * to leave no settings file behind. A later run keeps the keys no option names, so it can change
 * one setting of an earlier run.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <ostream>
#include <vector>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/Command.h"
#include "common/Error.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::cli {
namespace {

// A home with a Maildir++ store Mail/ (Archive, Archive/2024 and a nested "דואר נכנס") and a
// contacts store Contacts/ (one card, subfolder Work).
class Configure : public ::testing::Test {
 protected:
  Configure() {
    // Maildir++ subfolders carry a leading dot, with dots between levels, so ".Archive.2024" is
    // listed as Archive/2024. "x.y z" and the Hebrew-named folder have no dot, yet later tests
    // name them as Mail/x.y z and Mail/ followed by the Hebrew name.
    for (const char* dir : {"Mail", "Mail/.Archive", "Mail/.Archive.2024", "Mail/דואר נכנס", "Mail/x.y z"}) {
      for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(home_.Path(QString::fromUtf8(dir) + u'/' + QLatin1String(sub)));
    }
    // One card sits at the root of Contacts and one in Work, so both Contacts and Contacts/Work
    // hold cards.
    home_.WriteFile(QStringLiteral("Contacts/ann.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    home_.WriteFile(QStringLiteral("Contacts/Work/bob.vcf"),
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n");
  }

  // The captured output is cleared on each call, so out_ and err_ hold only the latest run.
  // RunConfigure returns the exit code, and failures come back as exceptions that the tests catch.
  int Run(const QStringList& args) {
    out_.clear();
    err_.clear();
    QTextStream out(&out_);
    QTextStream err(&err_);
    CommandContext context{home_.home(), false, out, err};
    return RunConfigure(context, args);
  }

  QString Read(const char* section, const char* key) const {
    // The "(absent)" default tells a missing key apart from one that is stored empty.
    return IniFile(path()).ReadString(QLatin1String(section), QLatin1String(key), QStringLiteral("(absent)"));
  }
  // The settings file does not exist until a run succeeds, which the refusal tests rely on.
  QString path() const { return home_.home().GetSettingsFileName(); }
  QStringList Stores() const {
    // The order matters: Mail becomes Store1 and Contacts becomes Store2.
    return {QStringLiteral("--store"), home_.Path(QStringLiteral("Mail")), QStringLiteral("--store"),
            home_.Path(QStringLiteral("Contacts"))};
  }

  test::TempHome home_{false};
  QString out_;
  QString err_;
};

TEST_F(Configure, WritesWhatOkInTheDialogWritesAndTheProfile) {
  // The options mix the separate-value form with "--contacts-folder=Contacts", and each is
  // expected to land in its own setting.
  EXPECT_EQ(Run(Stores() + QStringList{QStringLiteral("--scan-folder"), QStringLiteral("Mail/Archive/2024"),
                                       QStringLiteral("--contacts-folder=Contacts"),
                                       QStringLiteral("--limit"), QStringLiteral("5000"),
                                       QStringLiteral("--subfolders"), QStringLiteral("off"),
                                       QStringLiteral("--include-unknown"), QStringLiteral("on")}),
            0);
  // Roots inside the home are stored relative to it, so the home can move.
  EXPECT_EQ(Read("PROFILE", "Store1"), QStringLiteral("Mail"));
  EXPECT_EQ(Read("PROFILE", "Store2"), QStringLiteral("Contacts"));

  Configuration config;
  EXPECT_FALSE(LoadSettings(path(), config, nullptr)) << "a contacts folder is set: no first-run question";
  // The folder name is the last part of the path (2024), and the store ID is the store's path
  // relative to the home.
  EXPECT_EQ(config.FolderName, QStringLiteral("2024"));
  EXPECT_EQ(config.FolderToScanStoreID, QStringLiteral("Mail"));
  // The entry ID is not compared with a fixed value; it is only required to be set and not "0".
  EXPECT_FALSE(config.FolderToScanEntryID.isEmpty());
  EXPECT_NE(config.FolderToScanEntryID, QStringLiteral("0"));
  EXPECT_EQ(config.ContactsFolderName, QStringLiteral("Contacts"));
  // "." stands for the store's own root folder, which is where the contacts folder points.
  EXPECT_EQ(config.ContactsFolderToScanEntryID, QStringLiteral("."));
  EXPECT_EQ(config.ContactsFolderToScanStoreID, QStringLiteral("Contacts"));
  EXPECT_EQ(config.MessageLimit, 5000);
  EXPECT_FALSE(config.ScanSubFolders);
  EXPECT_TRUE(config.IncludeUnknown);
  // The raw key matches the parsed MessageLimit, so both read paths agree.
  EXPECT_EQ(Read("DEFAULTS", "TOTALMESSAGES"), QStringLiteral("5000"));
}

TEST_F(Configure, KeepsWhatNoOptionNames) {
  ASSERT_EQ(Run(Stores() + QStringList{QStringLiteral("--scan-folder"), QStringLiteral("Mail/דואר נכנס")}),
            0);
  // This writes a key that configure never names and saves it to disk before the second run.
  IniFile grid(path());
  grid.WriteInteger(QStringLiteral("GRID"), QStringLiteral("WIDTHCOLUMNSubject"), 333);
  grid.Save();
  const QString entry = Read("DEFAULTS", "FOLDERSCANID");

  ASSERT_EQ(Run({QStringLiteral("--limit"), QStringLiteral("7"), QStringLiteral("--store"),
                 home_.Path(QStringLiteral("Mail"))}),
            0);
  // The second run passes only --limit and the Mail store. The folder ID and name from the first
  // run survive, SCANSUBFOLDERS keeps the "1" written before, and the GRID width stays 333.
  EXPECT_EQ(Read("DEFAULTS", "FOLDERSCANID"), entry);
  EXPECT_EQ(Read("DEFAULTS", "FOLDERNAME"), QStringLiteral("דואר נכנס"));
  EXPECT_EQ(Read("DEFAULTS", "SCANSUBFOLDERS"), QStringLiteral("1"));
  EXPECT_EQ(Read("DEFAULTS", "TOTALMESSAGES"), QStringLiteral("7"));
  EXPECT_EQ(Read("GRID", "WIDTHCOLUMNSubject"), QStringLiteral("333"));
  // The shorter store list replaces the old one whole.
  EXPECT_EQ(Read("PROFILE", "Store1"), QStringLiteral("Mail"));
  EXPECT_EQ(Read("PROFILE", "Store2"), QStringLiteral("(absent)"));
  // Without a contacts folder the first-run question stays due.
  Configuration config;
  EXPECT_TRUE(LoadSettings(path(), config, nullptr));
}

TEST_F(Configure, AFolderThatIsNotThereNamesTheClosestAndWritesNothing) {
  struct Case {
    const char* wanted;
    const char* closest;
  };
  const Case cases[] = {
      {"Mail/Archiv", "Mail/Archive"},
      {"mail/archive/2024", "Mail/Archive/2024"},
      {"Archive/2024", "Mail/Archive/2024"},
      {"Mail/x.y  z", "Mail/x.y z"},
      {"", "Mail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    try {
      Run(Stores() + QStringList{QStringLiteral("--scan-folder"), QString::fromUtf8(c.wanted),
                                 QStringLiteral("--limit"), QStringLiteral("9")});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const QStringList lines = e.message().split(u'\n');
      // split always returns at least one element, so lines[0] exists. The ASSERT guards lines[1]
      // and, inside the catch, ends the whole test if it fails.
      EXPECT_TRUE(lines[0].contains(QStringLiteral("no folder"))) << e.message().toStdString();
      ASSERT_GE(lines.size(), 2);
      EXPECT_EQ(lines[1].trimmed(), QString::fromUtf8(c.closest));
    }
    // The folder is checked before anything is written, so the --limit 9 in the same run never
    // reaches a file.
    EXPECT_FALSE(QFile::exists(path()));
  }
}

TEST_F(Configure, RefusesStoresThatAreNotThereOrNotStores) {
  home_.WriteFile(QStringLiteral("a-file"), "x");
  QDir().mkpath(home_.Path(QStringLiteral("empty")));
  QDir().mkpath(home_.Path(QStringLiteral("only-dirs/one/two")));
  struct Case {
    QString store;
    const char* says;
  };
  const Case cases[] = {
      {home_.Path(QStringLiteral("missing")), "does not exist"},
      {home_.Path(QStringLiteral("a-file")), "is not a folder"},
      {home_.Path(QStringLiteral("empty")), "is not a mail store"},
      {home_.Path(QStringLiteral("only-dirs")), "is not a mail store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store.toStdString());
    try {
      // The valid Mail store comes first, so one bad store refuses the whole run. The message must
      // give both the reason and the path.
      Run({QStringLiteral("--store"), home_.Path(QStringLiteral("Mail")), QStringLiteral("--store"),
           c.store});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(c.store)) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path()));
  }

  if (geteuid() != 0) {  // the superuser reads everything
    QDir().mkpath(home_.Path(QStringLiteral("locked/cur")));
    // The owner keeps only the write right, with no read or search right, so the store cannot be
    // listed and configure must throw.
    QFile::setPermissions(home_.Path(QStringLiteral("locked")), QFileDevice::WriteOwner);
    EXPECT_THROW(Run({QStringLiteral("--store"), home_.Path(QStringLiteral("locked"))}), Error);
    // Read and search rights are restored so the folder can be listed and removed afterwards.
    QFile::setPermissions(home_.Path(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

// What the store lists, configure accepts: a Maildir needs cur/ or new/, not tmp/ (readers never
// write there; some tools and copies leave it out).
TEST_F(Configure, AcceptsEveryMaildirTheStoreLists) {
  const struct {
    const char* root;
    std::vector<const char*> parts;
  } cases[] = {
      {"NoTmp", {"cur", "new"}},
      {"OnlyNew", {"new"}},
      {"OnlyCur", {"cur"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const QString root = home_.Path(QLatin1String(c.root));
    // The root itself is the Maildir, so its scan folder is named by the root's own name and
    // stored as ".".
    for (const char* part : c.parts) QDir().mkpath(root + u'/' + QLatin1String(part));
    ASSERT_EQ(Run({QStringLiteral("--store"), root, QStringLiteral("--scan-folder"), QLatin1String(c.root)}),
              0)
        << err_.toStdString();
    // Each case runs into the same settings file, and its single --store replaces Store1 from the
    // case before.
    EXPECT_EQ(Read("PROFILE", "Store1"), QLatin1String(c.root));
    EXPECT_EQ(Read("DEFAULTS", "FOLDERSCANID"), QStringLiteral("."));
    EXPECT_EQ(Read("DEFAULTS", "FOLDERNAME"), QLatin1String(c.root));
  }
  // Only tmp/ is no Maildir: nothing can be read from it.
  const QString tmpOnly = home_.Path(QStringLiteral("OnlyTmp"));
  QDir().mkpath(tmpOnly + QStringLiteral("/tmp"));
  try {
    Run({QStringLiteral("--store"), tmpOnly});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("is not a mail store"))) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(QStringLiteral("cur/ or new/"))) << e.message().toStdString();
  }
}

// An mbox file, a .vcf file and a Thunderbird profile are stores too; their folders are found by
// the paths `folders` prints.
TEST_F(Configure, AcceptsMboxFilesVcfFilesAndThunderbirdProfiles) {
  const QByteArray message = "From a Fri Mar  1 10:00:00 2024\nSubject: x\n\nText.\n";
  home_.WriteFile(QStringLiteral("mbox"), message);
  // The mbox.sbd folder holds the mbox's subfolders, so "Lists" is listed as mbox/Lists.
  home_.WriteFile(QStringLiteral("mbox.sbd/Lists"), message);
  home_.WriteFile(QStringLiteral("people.vcf"), "BEGIN:VCARD\nFN:Ann\nEMAIL:ann@example.org\nEND:VCARD\n");
  // tb.default gets a prefs file, a Local Folders mbox under Mail and the address book copied from
  // the test data.
  home_.WriteFile(QStringLiteral("tb.default/prefs.js"), "// prefs\n");
  home_.WriteFile(QStringLiteral("tb.default/Mail/Local Folders/Inbox"), message);
  ASSERT_TRUE(QFile::copy(
      QStringLiteral(FEEDWELL_TEST_DATA "/mailstore/thunderbird/x1y2z3.default-release/abook.sqlite"),
      home_.Path(QStringLiteral("tb.default/abook.sqlite"))));
  struct Case {
    const char* store;
    const char* scanFolder;
    const char* contactsFolder;
    const char* scanId;
    const char* contactsId;
  };
  // The folder is named by the listed path, but the stored ID is its path inside the store:
  // tb.default/Local Folders/Inbox is stored as Mail/Local Folders/Inbox. A .vcf store is listed
  // without its extension, and a whole file is stored as ".".
  const Case cases[] = {
      {"mbox", "mbox/Lists", "mbox", "Lists", "."},
      {"people.vcf", nullptr, "people", nullptr, "."},
      {"tb.default", "tb.default/Local Folders/Inbox", "tb.default/Personal Address Book",
       "Mail/Local Folders/Inbox", "abook.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    QStringList args{QStringLiteral("--store"), home_.Path(QLatin1String(c.store))};
    // The .vcf row has no scan folder, so only its contacts folder is set and checked.
    if (c.scanFolder) args << QStringLiteral("--scan-folder") << QString::fromUtf8(c.scanFolder);
    args << QStringLiteral("--contacts-folder") << QString::fromUtf8(c.contactsFolder);
    ASSERT_EQ(Run(args), 0) << err_.toStdString();
    EXPECT_EQ(Read("PROFILE", "Store1"), QLatin1String(c.store));
    if (c.scanId) {
      EXPECT_EQ(Read("DEFAULTS", "FOLDERSCANID"), QString::fromUtf8(c.scanId));
    }
    EXPECT_EQ(Read("CONTACTS", "FOLDERSCANID"), QString::fromUtf8(c.contactsId));
  }
  // A file that is neither is still refused.
  home_.WriteFile(QStringLiteral("letter.txt"), "From the desk of the editor\n");
  try {
    Run({QStringLiteral("--store"), home_.Path(QStringLiteral("letter.txt"))});
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The message names all three kinds of store that are accepted.
    EXPECT_TRUE(e.message().contains(QStringLiteral("is not a folder, an mbox file or a .vcf file")))
        << e.message().toStdString();
  }
}

TEST_F(Configure, AStoreOutsideTheHomeIsStoredWithItsFullPath) {
  QTemporaryDir outside;
  for (const char* sub : {"cur", "new", "tmp"})
    QDir().mkpath(outside.path() + QStringLiteral("/Mail/") + QLatin1String(sub));
  const QString root = outside.path() + QStringLiteral("/Mail");
  ASSERT_EQ(Run({QStringLiteral("--store"), root, QStringLiteral("--scan-folder"), QStringLiteral("Mail")}),
            0);
  // A root outside the home keeps its full path in Store1 and STOREID alike, unlike the relative
  // "Mail" used for stores inside the home.
  EXPECT_EQ(Read("PROFILE", "Store1"), root);
  EXPECT_EQ(Read("DEFAULTS", "STOREID"), root);
  EXPECT_EQ(Read("DEFAULTS", "FOLDERSCANID"), QStringLiteral("."));
}

TEST_F(Configure, RejectsArgumentsItDoesNotUnderstand) {
  // The limit must be plain decimal, not negative and not too large, so a hex form fails even
  // though ParseInteger accepts it. The on/off switches are lowercase only, and a bare folder path
  // with no option is refused.
  const QStringList cases[] = {
      {QStringLiteral("--frobnicate")},
      {QStringLiteral("--limit")},
      {QStringLiteral("--limit"), QStringLiteral("abc")},
      {QStringLiteral("--limit"), QStringLiteral("-1")},
      {QStringLiteral("--limit"), QStringLiteral("1.5")},
      {QStringLiteral("--limit"), QStringLiteral("0x10")},
      {QStringLiteral("--limit"), QStringLiteral("99999999999")},
      {QStringLiteral("--limit"), QString(10000, u'9')},
      {QStringLiteral("--subfolders"), QStringLiteral("yes")},
      {QStringLiteral("--include-unknown"), QStringLiteral("ON")},
      {QStringLiteral("Mail/Inbox")},
  };
  for (const QStringList& args : cases) {
    // left(40) keeps the 10000-digit case from flooding the failure message.
    EXPECT_THROW(Run(args), UsageError) << args.join(u' ').left(40).toStdString();
    EXPECT_FALSE(QFile::exists(path()));
  }
}

// The executable: exit codes 0, 1 (an error) and 2 (a usage error), and the stored profile serving
// a later run that names no store.
TEST_F(Configure, ExitCodesOfTheExecutable) {
  const QString exe = qEnvironmentVariable("FEEDWELL_EXE");
  // FEEDWELL_EXE must name the built program, and the test stops when it is unset.
  ASSERT_FALSE(exe.isEmpty());
  const auto run = [&](const QStringList& args) {
    QProcess p;
    p.start(exe,
            QStringList{QStringLiteral("--home"), home_.home().dir(), QStringLiteral("configure")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    err_ = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  };
  // A usage error exits with 2, --help exits with 0 and writes no settings, and a folder that is
  // not there exits with 1 and names the nearest folder on standard error.
  EXPECT_EQ(run({QStringLiteral("--limit"), QStringLiteral("many")}), 2);
  EXPECT_EQ(run({QStringLiteral("--help")}), 0);
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_EQ(run(Stores() + QStringList{QStringLiteral("--scan-folder"), QStringLiteral("Mail/Nope")}), 1);
  EXPECT_TRUE(err_.contains(QStringLiteral("Mail/Archive"))) << err_.toStdString();
  EXPECT_EQ(run(Stores()), 0) << err_.toStdString();
  // This run names no store, so the profile saved by the run before supplies Contacts.
  // Contacts/Work then resolves, with FOLDERNAME Work and the relative STOREID Contacts.
  EXPECT_EQ(run({QStringLiteral("--contacts-folder"), QStringLiteral("Contacts/Work")}), 0)
      << err_.toStdString();
  EXPECT_EQ(Read("CONTACTS", "FOLDERNAME"), QStringLiteral("Work"));
  EXPECT_EQ(Read("CONTACTS", "STOREID"), QStringLiteral("Contacts"));
}

}  // namespace
}  // namespace feedwell::cli
