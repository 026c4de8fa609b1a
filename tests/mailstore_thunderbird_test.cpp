// A Thunderbird profile as a store: its folders, its address books read while Thunderbird may be
// writing them, photos that must stay inside Photos/, and finding profiles for a first run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>

#include "common/Error.h"
#include "mailstore/AddressBook.h"
#include "mailstore/CardImage.h"
#include "mailstore/LocalStore.h"
#include "mailstore/StoreDetection.h"
#include "support/CopyTree.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"
#include "support/WriteTestFile.h"

namespace feedwell::mailstore {
namespace {

// kProfileName is the profile directory copied from the fixtures. It is also the first part of the
// entry id when the store root lies above the profile.
const QString kData = QStringLiteral(FEEDWELL_TEST_DATA "/mailstore");
const QString kProfileName = QStringLiteral("x1y2z3.default-release");

using test::CopyTree;
using test::ErrorOf;
using test::WriteTestFile;

// A missing or unreadable file gives an empty digest, so two checks of an absent file compare
// equal.
QByteArray Digest(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                        : QByteArray();
}

// Runs SQL on a database, failing the test on an error.
void Sql(sqlite3* db, const char* sql) {
  // sqlite3_exec allocates message only on error, and sqlite3_free accepts null, so the free is
  // right either way.
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

// Another program (a running Thunderbird, as far as SQLite can tell: another process) that opens the
// database, runs `sql` and keeps its connection until the object goes.
class OtherProcess {
 public:
  // Two pipes order the processes. The child reports on ready whether it could open the database
  // and run sql, then blocks reading done. The parent closes the last write end of done in the
  // destructor, and that end-of-file lets the child exit; until then its connection and any lock
  // or unmerged write-ahead log stay in place.
  OtherProcess(const QString& database, const char* sql) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      // Status 0 means both the open and the SQL succeeded. The child never closes db, so its
      // locks last until _exit.
      sqlite3* db = nullptr;
      const int status = sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK &&
                                 sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK
                             ? 0
                             : 1;
      char byte = static_cast<char>(status);
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(done[0], &byte, 1);  // hold the connection until the test closes its end
      ::_exit(status);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    // The byte starts nonzero so that, if the child dies before writing, the read returns 0 and
    // the byte check fails too.
    char byte = 1;
    // Blocks until the child has run its SQL, so the database is in its prepared state when the
    // constructor returns.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 0) << "the other process could not run: " << sql;
    ::close(ready[0]);
  }
  // Closing done_ gives the child end-of-file so it can exit; waitpid then reaps it without
  // checking its status.
  ~OtherProcess() {
    ::close(done_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
};

class ThunderbirdProfile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureGuiApplication(); }

  void SetUp() override {
    // dir_ is a member, so each test copies the fixture profile into its own temporary directory
    // and may change it freely.
    ASSERT_TRUE(CopyTree(kData + QStringLiteral("/thunderbird/") + kProfileName, Profile()));
  }

  QString Profile() const { return dir_.filePath(kProfileName); }
  QString Book() const { return Profile() + QStringLiteral("/abook.sqlite"); }

  // Builds a new local store rooted at the profile, and a new namespace, on every call, so each
  // lookup sees the files as they are now. Entry ids are paths relative to the profile, and the
  // store id is the profile path.
  std::unique_ptr<Folder> Open(const QString& entryId) {
    app_ = MakeLocalStore(QStringList{Profile()});
    ns_ = app_->GetNamespace(QStringLiteral("MAPI"));
    return ns_->GetFolderFromID(entryId, Profile());
  }

  // Every address of the folder's contacts, or the error of its one unreadable item.
  QStringList Addresses(const QString& entryId) {
    QStringList addresses;
    auto items = Open(entryId)->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      auto item = items->Item(i);
      const QString error = ErrorOf([&] { addresses.append(item->Email1Address()); });
      if (!error.isEmpty()) addresses.append(error);
    }
    return addresses;
  }

  QTemporaryDir dir_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<Namespace> ns_;
};

// Folders are opened by their path in the profile. The IMAP server folder itself holds no items,
// Work counts one because its expunged message is left out, and the two address books carry
// display names, not file names.
TEST_F(ThunderbirdProfile, OfflineCopiesLeaveOutWhatTheServerDeletedAndIndexesAloneAreNoFolders) {
  struct Case {
    const char* entryId;
    const char* name;
    int count;
  };
  const Case cases[] = {
      {"ImapMail/imap.example.com", "imap.example.com", 0},
      {"ImapMail/imap.example.com/INBOX", "INBOX", 1},
      {"Mail/Local Folders/Trash", "Trash", 0},
      {"Mail/Local Folders/Inbox.sbd/Work", "Work", 1},  // the expunged message left out
      {"abook.sqlite", "Personal Address Book", 4},
      {"history.sqlite", "Collected Addresses", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entryId);
    auto folder = Open(QString::fromUtf8(c.entryId));
    EXPECT_EQ(folder->Name(), QString::fromUtf8(c.name));
    EXPECT_EQ(folder->Items()->Count(), c.count);
  }
  auto inbox = Open(QStringLiteral("ImapMail/imap.example.com/INBOX"))->Items();
  EXPECT_EQ(inbox->Item(1)->EntryID(), QStringLiteral("imap1@fixture"));
  // Each of these is refused with a "no folder" error: mail entries such as Unsent Messages, Sent
  // and msgFilterRules.dat, the Photos directory, an absent address book file, a path leading out
  // of the profile, and prefs.js.
  for (const char* notFolder : {"Mail/Local Folders/Unsent Messages", "ImapMail/imap.example.com/Sent",
                                "Mail/Local Folders/msgFilterRules.dat", "Photos", "abook-9.sqlite",
                                "../outside.sqlite", "prefs.js"}) {
    EXPECT_TRUE(ErrorOf([&] { Open(QString::fromUtf8(notFolder)); }).startsWith(QStringLiteral("no folder")))
        << notFolder;
  }
  // A profile below another root is a profile too.
  app_ = MakeLocalStore(QStringList{dir_.path()});
  auto ns = app_->GetNamespace(QStringLiteral("MAPI"));
  // With the root one level up, the entry id gains the profile directory as its first part.
  EXPECT_EQ(ns->GetFolderFromID(kProfileName + QStringLiteral("/abook.sqlite"), dir_.path())->Name(),
            QStringLiteral("Personal Address Book"));
}

TEST_F(ThunderbirdProfile, AddressBooksAreNamedAsThePreferencesSay) {
  // Sets up a second address book, registered in prefs.js under ldap_2.servers.Work with its file
  // name and description.
  ASSERT_TRUE(QFile::copy(Profile() + QStringLiteral("/history.sqlite"),
                          Profile() + QStringLiteral("/abook-1.sqlite")));
  QFile prefs(Profile() + QStringLiteral("/prefs.js"));
  ASSERT_TRUE(prefs.open(QIODevice::Append));
  prefs.write(
      "user_pref(\"ldap_2.servers.Work.filename\", \"abook-1.sqlite\");\n"
      "user_pref(\"ldap_2.servers.Work.description\", \"Work \\\"A\\\" \\u00e9quipe\");\n");
  prefs.close();
  EXPECT_EQ(Open(QStringLiteral("abook-1.sqlite"))->Name(), QStringLiteral("Work \"A\" équipe"));
}

TEST_F(ThunderbirdProfile, ReadingAnAddressBookWritesNothingBesideIt) {
  // The unchanged digest and the absence of -wal, -shm and -journal files show that reading opened
  // the book without writing to it or creating anything beside it.
  const QByteArray before = Digest(Book());
  EXPECT_EQ(Addresses(QStringLiteral("abook.sqlite")).size(), 4);
  EXPECT_EQ(Digest(Book()), before);
  for (const char* side : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(QFile::exists(Book() + QLatin1String(side))) << side;
}

TEST_F(ThunderbirdProfile, CardsOnlyInAnUnmergedWalAreRead) {
  // Thunderbird runs: its last card is only in the -wal, which it has not merged.
  const QByteArray before = Digest(Book());
  // wal_autocheckpoint=0 stops SQLite from merging the insert into the main file, and the held
  // connection keeps the log from being merged on close, so the new card exists only in the -wal.
  OtherProcess thunderbird(Book(),
                           "PRAGMA wal_autocheckpoint=0; INSERT INTO properties VALUES "
                           "('new-card', 'PrimaryEmail', 'new@example.org'), "
                           "('new-card', 'DisplayName', 'New Person');");
  ASSERT_TRUE(QFile::exists(Book() + QStringLiteral("-wal")));
  const qint64 walSize = QFileInfo(Book() + QStringLiteral("-wal")).size();
  EXPECT_TRUE(Addresses(QStringLiteral("abook.sqlite")).contains(QStringLiteral("new@example.org")));
  EXPECT_EQ(Digest(Book()), before);  // nothing merged by the reader
  // Neither the main file nor the -wal size may change, so the reader must have read the log
  // without checkpointing it.
  EXPECT_EQ(QFileInfo(Book() + QStringLiteral("-wal")).size(), walSize);
}

TEST_F(ThunderbirdProfile, ALockedOrDamagedAddressBookIsOneItemSayingWhy) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<OtherProcess>()> prepare;
    const char* says;
  };
  const QString book = Book();
  // Each case leaves the book locked or broken in its own way. The reader must return within the
  // time limit with one item carrying the matching error.
  const Case cases[] = {
      {"held exclusively in WAL mode",
       [&] {
         return std::make_unique<OtherProcess>(
             book,
             "PRAGMA locking_mode=EXCLUSIVE; INSERT INTO properties VALUES ('x', 'PrimaryEmail', 'x@y');");
       },
       "is locked by another program"},
      {"in the middle of a rollback-journal write",
       [&] {
         sqlite3* db = nullptr;
         sqlite3_open(QFile::encodeName(book).constData(), &db);
         // Switches the book out of WAL mode first, so the other process writes through a rollback
         // journal.
         Sql(db, "PRAGMA journal_mode=DELETE;");
         sqlite3_close(db);
         // BEGIN EXCLUSIVE with no COMMIT keeps the transaction, and its lock, open for as long as
         // the OtherProcess lives; the two inserts double the table twice.
         return std::make_unique<OtherProcess>(
             book,
             "PRAGMA cache_size=1; BEGIN EXCLUSIVE; INSERT INTO properties SELECT card, name, value "
             "FROM properties; INSERT INTO properties SELECT card, name, value FROM properties;");
       },
       "is locked by another program"},
      {"not a database",
       [&] {
         WriteTestFile(book, QByteArray(4096, 'x'));
         return nullptr;
       },
       "is damaged"},
      {"cut short",
       [&] {
         QFile file(book);
         EXPECT_TRUE(file.resize(3000));
         return nullptr;
       },
       "is damaged"},
      {"another kind of database",
       [&] {
         // Replaced by a valid SQLite file whose only table is moz_places.
         QFile::remove(book);
         sqlite3* db = nullptr;
         sqlite3_open(QFile::encodeName(book).constData(), &db);
         Sql(db, "CREATE TABLE moz_places (id INTEGER);");
         sqlite3_close(db);
         return nullptr;
       },
       "is not a Thunderbird address book"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the fixture book, with no side files left by the case before.
    QFile::remove(book);
    QFile::remove(book + QStringLiteral("-wal"));
    QFile::remove(book + QStringLiteral("-shm"));
    QFile::remove(book + QStringLiteral("-journal"));
    ASSERT_TRUE(QFile::copy(
        kData + QStringLiteral("/thunderbird/") + kProfileName + QStringLiteral("/abook.sqlite"), book));
    // other is held until the end of the iteration, so any lock lasts through the read; it is null
    // for the cases that only change the file.
    const std::unique_ptr<OtherProcess> other = c.prepare();
    QElapsedTimer timer;
    timer.start();
    const QStringList addresses = Addresses(QStringLiteral("abook.sqlite"));
    EXPECT_LT(timer.elapsed(), 60000);  // a short wait, not for ever
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_TRUE(
        addresses.front().contains(QStringLiteral("the address book %1 %2").arg(book, QLatin1String(c.says))))
        << addresses.front().toStdString();
  }
}

// Each case writes a one-card book whose PhotoName is the case's name and renders the card to a
// bitmap. The pixel at (11, 11) is green only for inside.png; names leading out of Photos by .. or
// by a symlink, an empty name and a missing file all give the initials colour.
TEST_F(ThunderbirdProfile, PhotoNamesNeverLeadOutOfPhotos) {
  QImage green(8, 8, QImage::Format_RGB32);
  green.fill(qRgb(0x10, 0xc0, 0x10));
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(qRgb(0xe0, 0x10, 0x10));
  ASSERT_TRUE(green.save(Profile() + QStringLiteral("/Photos/inside.png")));
  ASSERT_TRUE(red.save(Profile() + QStringLiteral("/secret.png")));
  ASSERT_TRUE(red.save(dir_.filePath(QStringLiteral("outside.png"))));
  // link.png lies inside Photos but resolves to the profile's secret.png, so following it would
  // show red.
  ASSERT_EQ(::symlink("../secret.png",
                      QFile::encodeName(Profile() + QStringLiteral("/Photos/link.png")).constData()),
            0);
  struct Case {
    const char* photoName;
    bool green;  // the photo inside Photos/ is shown; otherwise the initials
  };
  const Case cases[] = {
      {"inside.png", true}, {"../secret.png", false},   {"../../outside.png", false},
      {"link.png", false},  {"./../secret.png", false}, {"..", false},
      {"", false},          {"missing.png", false},
  };
  QTemporaryDir out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photoName);
    // The book is rebuilt for each case with only the properties table, so it holds exactly one
    // card.
    QFile::remove(Book());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(Book()).constData(), &db), SQLITE_OK);
    Sql(db, "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);");
    // The _vCard also carries a remote PHOTO URL, yet the expected pixel never depends on it.
    const QByteArray insert =
        "INSERT INTO properties VALUES ('c', 'PrimaryEmail', 'p@example.org'), ('c', "
        "'DisplayName', 'Pat'), ('c', 'PhotoName', '" +
        QByteArray(c.photoName) +
        "'), ('c', '_vCard', 'BEGIN:VCARD\r\nVERSION:4.0\r\n"
        "FN:Pat\r\nEMAIL:p@example.org\r\nPHOTO:https://photos.example.net/pat.jpg\r\n"
        "END:VCARD\r\n');";
    Sql(db, insert.constData());
    sqlite3_close(db);
    auto items = Open(QStringLiteral("abook.sqlite"))->Items();
    ASSERT_EQ(items->Count(), 1);
    const QString card = out.filePath(QStringLiteral("card.bmp"));
    items->Item(1)->SaveBusinessCardImage(card);
    const QImage image(card);
    EXPECT_EQ(image.pixel(11, 11),
              c.green ? qRgb(0x10, 0xc0, 0x10) : InitialsColour(QStringLiteral("Pat")).rgb());
  }
}

// Builds a home with four Thunderbird profile directories under .thunderbird and elsewhere, one
// snap profile, mbox mail in mail/, a Maildir in Mail/, an mbox file and two spool candidates.
TEST(StoreDetection, FindsThunderbirdProfilesAndMboxFoldersOfAHome) {
  QTemporaryDir home;
  const QString h = home.path();
  // A directory counts as a profile here when it has prefs.js; each profile also gets Mail/Local
  // Folders.
  const auto makeProfile = [](const QString& path) {
    WriteTestFile(path + QStringLiteral("/prefs.js"), "// prefs\n");
    QDir().mkpath(path + QStringLiteral("/Mail/Local Folders"));
  };
  makeProfile(h + QStringLiteral("/.thunderbird/aaaa.default"));
  makeProfile(h + QStringLiteral("/.thunderbird/bbbb.default-release"));
  makeProfile(h + QStringLiteral("/elsewhere/cccc.work"));
  QDir().mkpath(h + QStringLiteral("/.thunderbird/dddd.empty"));  // no prefs.js: no profile
  // The sections are out of number order. work's path is absolute (IsRelative=0), the others are
  // relative to .thunderbird, and the Install section names bbbb as its default.
  WriteTestFile(
      h + QStringLiteral("/.thunderbird/profiles.ini"),
      "[Profile2]\nName=work\nIsRelative=0\nPath=" + QFile::encodeName(h) +
          "/elsewhere/cccc.work\n\n[Profile1]\nName=default\nIsRelative=1\nPath=aaaa.default\nDefault=1\n\n"
          "[Profile0]\nName=default-release\nIsRelative=1\nPath=bbbb.default-release\n\n"
          "[Profile3]\nName=empty\nIsRelative=1\nPath=dddd.empty\n\n"
          "[Install4F96D1932A9F858E]\nDefault=bbbb.default-release\nLocked=1\n");
  makeProfile(h + QStringLiteral("/snap/thunderbird/common/.thunderbird/eeee.snap"));
  // This file uses CRLF line ends, which must read the same as LF.
  WriteTestFile(h + QStringLiteral("/snap/thunderbird/common/.thunderbird/profiles.ini"),
                "[Profile0]\r\nName=snap\r\nIsRelative=1\r\nPath=eeee.snap\r\n");
  WriteTestFile(h + QStringLiteral("/mail/inbox"), "From a Fri Mar  1 10:00:00 2024\nSubject: x\n\nText.\n");
  QDir().mkpath(h + QStringLiteral("/Mail/cur"));  // a Maildir: not an mbox folder
  WriteTestFile(h + QStringLiteral("/mbox"), "From a Fri Mar  1 10:00:00 2024\nSubject: x\n\nText.\n");
  WriteTestFile(h + QStringLiteral("/spool"), "From a Fri Mar  1 10:00:00 2024\nSubject: x\n\nText.\n");
  WriteTestFile(h + QStringLiteral("/empty-spool"), "");

  QStringList found;
  for (const StoreCandidate& candidate : FindLocalStores(h, h + QStringLiteral("/spool")))
    found.append(candidate.label + QStringLiteral(" = ") + candidate.path.mid(h.size()));
  // bbbb, named by the Install section, comes first and aaaa, marked Default=1, second, though
  // work's section is first in the file; dddd is left out. Labels carry absolute paths, while the
  // listed path is cut to its part after the home.
  EXPECT_EQ(
      found,
      QStringList({
          QStringLiteral("Thunderbird profile \"default-release\" = /.thunderbird/bbbb.default-release"),
          QStringLiteral("Thunderbird profile \"default\" = /.thunderbird/aaaa.default"),
          QStringLiteral("Thunderbird profile \"work\" = /elsewhere/cccc.work"),
          QStringLiteral("Thunderbird profile \"snap\" = /snap/thunderbird/common/.thunderbird/eeee.snap"),
          QStringLiteral("mbox folders in %1/mail = /mail").arg(h),
          QStringLiteral("mbox file %1/mbox = /mbox").arg(h),
          QStringLiteral("mail spool %1/spool = /spool").arg(h),
      }));
  // An empty spool file is not offered, which leaves the other six.
  EXPECT_TRUE(FindLocalStores(h, h + QStringLiteral("/empty-spool")).size() == 6u);
  EXPECT_TRUE(FindLocalStores(h + QStringLiteral("/nowhere"), QString()).empty());

  // What it finds is a store root the local store reads.
  auto app = MakeLocalStore(QStringList{h + QStringLiteral("/mbox")});
  auto ns = app->GetNamespace(QStringLiteral("MAPI"));
  // Entry id "." is the store's top folder, which holds the one message of the mbox file.
  EXPECT_EQ(ns->GetFolderFromID(QStringLiteral("."), h + QStringLiteral("/mbox"))->Items()->Count(), 1);
}

}  // namespace
}  // namespace feedwell::mailstore
