// What only the local store has: identifiers made from paths, folder layouts on disk, and
// message files that are broken, odd or gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "common/Error.h"
#include "mailstore/FileNames.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/ModifiedUtf7.h"
#include "support/CopyTree.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"
#include "support/Unprivileged.h"

namespace feedwell::mailstore {
namespace {

using test::CopyTree;
using test::ErrorOf;

// Root of the fixture tree, fixed at build time through FEEDWELL_TEST_DATA; LocalStoreTest copies
// its local/Mail subtree into a temporary directory, so tests may rename, delete or chmod files
// without touching the originals.
const QString kData = QStringLiteral(FEEDWELL_TEST_DATA "/mailstore");

// Creates the parent directories first: section(u'/', 0, -2) drops the last component, so
// "/t/Mail/.Odd/cur/x" gives "/t/Mail/.Odd/cur". The ASSERTs only return from this void helper, so
// a caller goes on after a failed write.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section(u'/', 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Sets both access and modification time to whole seconds; the BrokenMessages test relies on these
// times to fix the order that sorting by ReceivedTime gives.
void SetModificationTime(const QString& path, qint64 secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Each on-disk name with its expected decoding, or null where DecodeModifiedUtf7 must give a null
// QString rather than an empty or partial one.
TEST(ModifiedUtf7, DecodesMailboxNamesAndRejectsMalformedOnes) {
  struct Case {
    const char* onDisk;
    const char* decoded;  // null: not valid modified UTF-7
  };
  const Case cases[] = {
      {"Inbox", "Inbox"},
      {"&BdQF0QXo-", "הבר"},
      {"Sent &- Drafts", "Sent & Drafts"},
      {"Entw&APw-rfe", "Entwürfe"},
      {"&2D3eAA-", "\U0001F600"},  // a surrogate pair
      {"&BdQ", nullptr},           // no closing '-'
      {"&BdQ*-", nullptr},         // not base64
      {"&2D0-", nullptr},          // a lone high surrogate
      {"caf\xc3\xa9", nullptr},    // raw 8-bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onDisk);
    const QString decoded = DecodeModifiedUtf7(QByteArray(c.onDisk));
    // The null case is checked with isNull, so an empty result for a malformed name would still
    // fail.
    if (c.decoded)
      EXPECT_EQ(decoded, QString::fromUtf8(c.decoded));
    else
      EXPECT_TRUE(decoded.isNull());
  }
}

// Valid UTF-8 names are their own identifier; each byte outside valid UTF-8 becomes U+FFFD plus
// two uppercase hex digits, so "caf\xe9" gives "caf", U+FFFD, "E9". FileNameOfId must undo this
// exactly.
TEST(FileNameId, MapsEveryNameToItsOwnIdentifierAndBack) {
  struct Case {
    QByteArray name;
    const char* id;  // UTF-8
  };
  // The literals are split after hex escapes because a C++ hex escape swallows every following hex
  // digit: "\xbd41" would be one escape, not "\xbd" then "41".
  const Case cases[] = {
      {"1700000001.M1P1.host", "1700000001.M1P1.host"},  // ordinary names are their own text
      {"caf\xc3\xa9/\xd7\xa9", "café/ש"},
      {"caf\xe9",
       "caf\xef\xbf\xbd"
       "E9"},  // Latin-1
      {"\xff\xfe",
       "\xef\xbf\xbd"
       "FF\xef\xbf\xbd"
       "FE"},  // no UTF-8 at all
      {"a\xc3",
       "a\xef\xbf\xbd"
       "C3"},  // a character cut short
      {"\xc0\xaf",
       "\xef\xbf\xbd"
       "C0\xef\xbf\xbd"
       "AF"},  // an overlong "/"
      {"\xed\xa0\x80",
       "\xef\xbf\xbd"
       "ED\xef\xbf\xbd"
       "A0\xef\xbf\xbd"
       "80"},  // a surrogate
      // A name that holds U+FFFD itself is escaped too, so no two names share an identifier.
      {"x\xef\xbf\xbd"
       "41",
       "x\xef\xbf\xbd"
       "EF\xef\xbf\xbd"
       "BF\xef\xbf\xbd"
       "BD41"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Traced as hex because many of these names are not printable.
    SCOPED_TRACE(c.name.toHex().toStdString());
    const QString id = FileNameId(c.name);
    EXPECT_EQ(id, QString::fromUtf8(c.id));
    // The identifier must lead back to the very same bytes, not just to an equal-looking name.
    EXPECT_EQ(FileNameOfId(id), std::optional<QByteArray>(c.name));
  }
  // Identifiers that no name maps to find nothing, rather than another name.
  for (const char* id : {"\xef\xbf\xbd"
                         "41",
                         "\xef\xbf\xbd"
                         "4",
                         "\xef\xbf\xbd",
                         "\xef\xbf\xbd"
                         "zz",
                         "\xef\xbf\xbd"
                         "C3\xef\xbf\xbd"
                         "A9"}) {
    // None of these can come out of FileNameId: byte 0x41 is valid ASCII and never escaped, "4"
    // has one hex digit, a bare U+FFFD or "zz" has none, and C3 A9 together are valid UTF-8 that
    // would stay unescaped.
    EXPECT_FALSE(FileNameOfId(QString::fromUtf8(id))) << id;
  }
}

// Each test gets its own copy of the fixture Mail tree inside a QTemporaryDir that is removed when
// the test ends.
class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyTree(kData + QStringLiteral("/local/Mail"), Mail())); }
  QString Mail() const { return dir_.path() + QStringLiteral("/Mail"); }

  // Keeps the Application in app_ so it stays alive for the rest of the test while the caller owns
  // the Namespace; "the-mail-store" is the store ID every lookup below passes.
  std::unique_ptr<Namespace> Open() {
    app_ = MakeLocalStore(std::vector<StoreRoot>{{Mail(), QStringLiteral("the-mail-store")}});
    return app_->GetNamespace(QStringLiteral("MAPI"));
  }

  // Sorts by ReceivedTime with true, which the tests below rely on as newest first, so Item(1) is
  // the newest message.
  std::unique_ptr<ItemCollection> ItemsOf(const QString& entryId) {
    auto ns = Open();
    auto items = ns->GetFolderFromID(entryId, QStringLiteral("the-mail-store"))->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    return items;
  }

  // Declared before app_, so members are destroyed in reverse: the store goes before its directory
  // is deleted.
  QTemporaryDir dir_;
  std::unique_ptr<Application> app_;
};

// "." is the root, dotted names such as ".Archive.2025" are Maildir++ folders nested by their
// dots, and "Lists" is a plain subdirectory; Name is the last part, decoded from modified UTF-7.
TEST_F(LocalStoreTest, FolderIdentifiersArePathsBelowTheRoot) {
  struct Case {
    const char* entryId;
    const char* name;
    int messages;
  };
  const Case cases[] = {
      {".", "Mail", 3},          {".Archive", "Archive", 0}, {".Archive.2025", "2025", 1},
      {"Lists", "Lists", 1},     {".Work", "Work", 1},       {".Work.Projects", "Projects", 1},
      {".&BdQF0QXo-", "הבר", 1},
  };
  auto ns = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entryId);
    // The same Namespace serves every lookup, so one open store answers all of them.
    auto folder = ns->GetFolderFromID(QString::fromUtf8(c.entryId), QStringLiteral("the-mail-store"));
    EXPECT_EQ(folder->Name(), QString::fromUtf8(c.name));
    EXPECT_EQ(folder->EntryID(), QString::fromUtf8(c.entryId));
    EXPECT_EQ(folder->StoreID(), QStringLiteral("the-mail-store"));
    // Counts come from the fixture tree: three messages in the root, none in Archive itself.
    EXPECT_EQ(folder->Items()->Count(), c.messages);
  }
  // Not folders: a directory without cur/ or new/, a Maildir part, bookkeeping, escapes.
  for (const char* notFolder : {".notes", "attachments-cache", "cur", ".Work/cur", "dovecot-uidlist", "..",
                                "../Mail", "Lists/../.Work", "/etc", ".Work.Nothing"}) {
    // ErrorOf gives the text of what the lambda raised, empty if nothing; each ID must raise
    // rather than resolve to some other folder, including ".." and "/etc", which point outside the
    // root.
    EXPECT_FALSE(ErrorOf([&] {
                   ns->GetFolderFromID(QString::fromUtf8(notFolder), QStringLiteral("the-mail-store"));
                 }).isEmpty())
        << notFolder;
  }
}

// The identifier is the file name before ":2,", so flag letters after it can change without
// changing the identifier.
TEST_F(LocalStoreTest, MessageEntryIdIsTheUniqueNameSoFlagChangesKeepIt) {
  auto items = ItemsOf(QStringLiteral(".Work"));
  ASSERT_EQ(items->Count(), 1);
  auto item = items->Item(1);
  EXPECT_EQ(item->EntryID(), QStringLiteral("1700000004.M4P1.fixture"));
  // Another client marks it read and answered: the file is renamed before we read it.
  ASSERT_TRUE(QFile::rename(Mail() + QStringLiteral("/.Work/cur/1700000004.M4P1.fixture:2,RS"),
                            Mail() + QStringLiteral("/.Work/cur/1700000004.M4P1.fixture:2,FRS")));
  // Subject is read only after the rename, so the item has to find its file under the new flags;
  // the identifier stays the same.
  EXPECT_EQ(item->Subject(), QStringLiteral("שלום"));
  EXPECT_EQ(item->EntryID(), QStringLiteral("1700000004.M4P1.fixture"));
}

// Removing a file after listing must fail only its own item; the message starts with the 1-based
// position and the folder name, then names the unique file.
TEST_F(LocalStoreTest, AMessageRemovedAfterSortingGivesAClearErrorForThatItemOnly) {
  auto items = ItemsOf(QStringLiteral("."));
  ASSERT_EQ(items->Count(), 3);
  ASSERT_TRUE(QFile::remove(Mail() + QStringLiteral("/cur/1700000003.M3P1.fixture:2,")));
  for (int i = 1; i <= 3; ++i) {
    auto item = items->Item(i);
    // Every other item must still read normally.
    if (item->EntryID() != QLatin1String("1700000003.M3P1.fixture")) {
      EXPECT_FALSE(item->Subject().isEmpty());
      continue;
    }
    const QString message = ErrorOf([&] { item->Subject(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("item %1 of Mail cannot be read").arg(i)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("1700000003.M3P1.fixture"))) << message.toStdString();
    // A second call on the same item gives the identical text, so the failure is remembered per
    // item rather than the file being opened again.
    EXPECT_EQ(ErrorOf([&] { item->HTMLBody(); }), message);  // kept, not retried
  }
}

// One read of a message supplies Subject and HTMLBody; EntryID and ReceivedTime come from the
// listing, so they still answer with every file deleted.
TEST_F(LocalStoreTest, AMessageIsReadOnceAndSortingNeedsNoContent) {
  auto items = ItemsOf(QStringLiteral("."));
  auto first = items->Item(1);
  const QString subject = first->Subject();
  // With every file gone, what was read stays and what comes from the listing still answers.
  QDir(Mail() + QStringLiteral("/cur")).removeRecursively();
  QDir(Mail() + QStringLiteral("/new")).removeRecursively();
  EXPECT_EQ(first->Subject(), subject);
  EXPECT_FALSE(first->HTMLBody().isEmpty());
  // Re-sorting in the other direction must also work without reading any file.
  items->Sort(QStringLiteral("ReceivedTime"), false);
  for (int i = 1; i <= items->Count(); ++i) {
    EXPECT_FALSE(items->Item(i)->EntryID().isEmpty());
    EXPECT_GT(items->Item(i)->ReceivedTime(), 0);
  }
}

// "up" links Lists to the root and "self" links Lists to itself, so walking symlinks would never
// end; count gives up past depth 20 with 1000, turning a loop into a wrong total instead of a
// hang.
TEST_F(LocalStoreTest, SymlinkLoopsBetweenFoldersEnd) {
  ASSERT_EQ(::symlink("..", QFile::encodeName(Mail() + QStringLiteral("/Lists/up")).constData()), 0);
  ASSERT_EQ(::symlink("../Lists", QFile::encodeName(Mail() + QStringLiteral("/Lists/self")).constData()), 0);
  auto ns = Open();
  std::function<int(Folder&, int)> count = [&](Folder& folder, int depth) {
    if (depth > 20) return 1000;
    auto children = folder.Folders();
    int total = 1;
    for (int i = 1; i <= children->Count(); ++i) total += count(*children->Item(i), depth + 1);
    return total;
  };
  auto root = ns->GetFolderFromID(QStringLiteral("."), QStringLiteral("the-mail-store"));
  // Seven is the seven real folders checked in the first test, each counted once.
  EXPECT_EQ(count(*root, 0), 7);
}

TEST_F(LocalStoreTest, UnreadableFoldersAndFilesRaiseNamingThem) {
  // The temporary directory must be enterable by the unprivileged process; Lists/cur and one
  // message are then made unreadable with mode 0, which only holds for a process without root's
  // permission bypass.
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(Mail() + QStringLiteral("/Lists/cur")).constData(), 0), 0);
  ASSERT_EQ(
      ::chmod(
          QFile::encodeName(Mail() + QStringLiteral("/.Work/cur/1700000004.M4P1.fixture:2,RS")).constData(),
          0),
      0);
  // The lambda counts failed checks and returns the count, compared here, instead of calling
  // EXPECT itself.
  const int failures = test::RunUnprivileged([&] {
    int failed = 0;
    auto ns = Open();
    // The folder is listed (its parent is readable), but its messages cannot be.
    auto lists = ns->GetFolderFromID(QStringLiteral("Lists"), QStringLiteral("the-mail-store"));
    // The error must name the unreadable Lists/cur directory.
    failed += !ErrorOf([&] { lists->Items(); }).contains(QStringLiteral("Lists/cur"));
    auto work = ns->GetFolderFromID(QStringLiteral(".Work"), QStringLiteral("the-mail-store"))->Items();
    // Listing still finds the message; only opening it must fail.
    failed += work->Count() != 1;
    const QString message = ErrorOf([&] { work->Item(1)->Subject(); });
    failed += !message.startsWith(QStringLiteral("item 1 of Work cannot be read"));
    failed += !message.contains(QStringLiteral("1700000004.M4P1.fixture"));
    return failed;
  });
  EXPECT_EQ(failures, 0);
}

// File names are bytes: a folder or message whose name is not UTF-8 is listed, opened and found
// again by its identifier like any other.
TEST_F(LocalStoreTest, NamesThatAreNotUtf8AreListedReadAndFoundAgain) {
  // Paths are built and created as raw bytes through POSIX calls, so the non-UTF-8 names reach the
  // disk unchanged.
  const QByteArray mail = QFile::encodeName(Mail());
  const QByteArray message = "From: a@b.c\nSubject: bytes\n\nbody\n";
  struct Case {
    QByteArray folderOnDisk;  // below the root
    QByteArray messageName;
    const char* name;  // as shown, UTF-8
  };
  // Shown names only replace a bad byte with U+FFFD, unlike identifiers, which add its hex digits.
  const Case cases[] = {
      {".caf\xe9", "1800000001.M1P1.h\xe9:2,S", "caf\xef\xbf\xbd"},  // Maildir++
      {"Mus\xe9"
       "e",
       "1800000002.M1P1.\xff:2,",
       "Mus\xef\xbf\xbd"
       "e"},  // nested
      {"Mus\xe9"
       "e/\xfe",
       "1800000003.M1P1.x:2,", "\xef\xbf\xbd"},  // below it
  };
  for (const Case& c : cases) {
    // The folder gets cur/ and new/, which make a directory count as a folder; mkdir makes one
    // level only, so the third case relies on the directory the second created.
    for (const char* part : {"", "/cur", "/new"}) {
      const QByteArray dir = mail + '/' + c.folderOnDisk + part;
      ASSERT_TRUE(::mkdir(dir.constData(), 0755) == 0 || errno == EEXIST) << dir.toStdString();
    }
    const QByteArray path = mail + '/' + c.folderOnDisk + "/cur/" + c.messageName;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, message.constData(), static_cast<size_t>(message.size())), message.size());
    ::close(fd);
  }

  auto ns = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderOnDisk.toHex().toStdString());
    // Listed under its parent, with the name shown and an identifier that finds it again.
    const QString entryId = FileNameId(c.folderOnDisk);
    auto folder = ns->GetFolderFromID(entryId, QStringLiteral("the-mail-store"));
    EXPECT_EQ(folder->Name(), QString::fromUtf8(c.name));
    EXPECT_EQ(folder->EntryID(), entryId);
    auto items = folder->Items();
    ASSERT_EQ(items->Count(), 1);
    auto item = items->Item(1);
    EXPECT_EQ(item->Subject(), QStringLiteral("bytes"));
    // The identifier drops ":2," and what follows, so "1800000002.M1P1.\xff" gives
    // "1800000002.M1P1.", U+FFFD, "FF".
    EXPECT_EQ(item->EntryID(), FileNameId(c.messageName.left(c.messageName.indexOf(":2,"))));
  }
  // The tree shows them in their places.
  auto root = ns->GetFolderFromID(QStringLiteral("."), QStringLiteral("the-mail-store"));
  QStringList names;
  auto children = root->Folders();
  // Only the root's direct children are listed; the third case lies below "Musée" and is not among
  // them.
  for (int i = 1; i <= children->Count(); ++i) names.append(children->Item(i)->Name());
  EXPECT_TRUE(names.contains(QString::fromUtf8("caf\xef\xbf\xbd"))) << names.join(u',').toStdString();
  EXPECT_TRUE(
      names.contains(QString::fromUtf8("Mus\xef\xbf\xbd"
                                       "e")))
      << names.join(u',').toStdString();
}

// A message file swapped for something that is no file after the folder was listed is refused
// unopened (a FIFO would block a read for ever, /dev/zero never end), and so is one too large;
// the error names the file. What is no file at listing time is an item that says so.
TEST_F(LocalStoreTest, FilesThatAreNotFilesOrTooLargeAreRefusedNamingThem) {
  // The .Odd folder appears through WriteFile's mkpath; cur/ alone is enough for it to be listed.
  const QString cur = Mail() + QStringLiteral("/.Odd/cur/");
  const QStringList names = {
      QStringLiteral("1800000001.M1P1.fifo:2,"), QStringLiteral("1800000002.M1P1.zero:2,"),
      QStringLiteral("1800000003.M1P1.huge:2,"), QStringLiteral("1800000004.M1P1.ok:2,")};
  for (const QString& name : names) WriteFile(cur + name, "From: a@b.c\nSubject: fine\n\nbody\n");
  // This FIFO exists when the folder is listed, so it becomes an item that reports it.
  ASSERT_EQ(
      ::mkfifo(QFile::encodeName(cur + QStringLiteral("1800000005.M1P1.listed-fifo:2,")).constData(), 0644),
      0);
  auto items = ItemsOf(QStringLiteral(".Odd"));
  // Five items: the four regular files and the FIFO.
  ASSERT_EQ(items->Count(), 5);

  const auto path = [&](int i) { return QFile::encodeName(cur + names[i]); };
  // After listing, the first file becomes a FIFO, the second a symlink to /dev/zero, and the third
  // grows past the 256 MB limit; the fourth stays as written.
  ASSERT_EQ(::unlink(path(0).constData()), 0);
  ASSERT_EQ(::mkfifo(path(0).constData(), 0644), 0);
  ASSERT_EQ(::unlink(path(1).constData()), 0);
  ASSERT_EQ(::symlink("/dev/zero", path(1).constData()), 0);
  ASSERT_TRUE(QFile::resize(cur + names[2], 300LL * 1024 * 1024));  // sparse: no disk used

  const std::map<QString, QString> expected = {
      {QStringLiteral("1800000001.M1P1.fifo"), QStringLiteral("is a FIFO (named pipe), not a regular file")},
      {QStringLiteral("1800000002.M1P1.zero"), QStringLiteral("is a character device, not a regular file")},
      {QStringLiteral("1800000003.M1P1.huge"), QStringLiteral("is larger than 256 MB")},
      {QStringLiteral("1800000005.M1P1.listed-fifo"),
       QStringLiteral("is a FIFO (named pipe), not a regular file")},
  };
  // Counts matched errors: four means each bad file is reported once and the good one is not.
  int checked = 0;
  for (int i = 1; i <= items->Count(); ++i) {
    auto item = items->Item(i);
    const QString error = ErrorOf([&] { item->Subject(); });
    bool matched = false;
    for (const auto& [unique, says] : expected) {
      if (!error.contains(unique)) continue;
      matched = true;
      ++checked;
      // The prefix carries the item's position and the full path including cur/.
      EXPECT_TRUE(error.startsWith(
          QStringLiteral("item %1 of Odd cannot be read: the message file %2").arg(i).arg(cur)))
          << error.toStdString();
      EXPECT_TRUE(error.contains(says)) << error.toStdString();
    }
    // The only unmatched item is the untouched one, which must read without error.
    if (!matched) {
      EXPECT_TRUE(error.isEmpty()) << error.toStdString();
      EXPECT_EQ(item->Subject(), QStringLiteral("fine"));
    }
  }
  EXPECT_EQ(checked, 4);
}

// Each .vcf file gives its cards, or one item that says why it gave none: unreadable, no regular
// file, too large, or no card in it. None is opened for a blocking read.
TEST(LocalContacts, EveryFileGivesItsCardsOrSaysWhyNot) {
  // Seven files: one card each in plain UTF-8, UTF-8 with a BOM and UTF-16LE with a BOM; then an
  // empty file, text with no card, a FIFO, and a sparse file just past the 64 MB limit.
  QTemporaryDir dir;
  const QString contacts = dir.path() + QStringLiteral("/Contacts");
  const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n";
  WriteFile(contacts + QStringLiteral("/a-plain.vcf"), card);
  WriteFile(contacts + QStringLiteral("/b-bom.vcf"), "\xEF\xBB\xBF" + card);
  QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
  WriteFile(contacts + QStringLiteral("/c-utf16.vcf"), utf16(QString::fromUtf8(card)));
  WriteFile(contacts + QStringLiteral("/d-empty.vcf"), "");
  WriteFile(contacts + QStringLiteral("/e-notes.vcf"), "just some notes\n");
  ASSERT_EQ(::mkfifo(QFile::encodeName(contacts + QStringLiteral("/f-fifo.vcf")).constData(), 0644), 0);
  WriteFile(contacts + QStringLiteral("/g-huge.vcf"), "");
  ASSERT_TRUE(QFile::resize(contacts + QStringLiteral("/g-huge.vcf"), 65LL * 1024 * 1024));  // sparse

  // Here the store root is the contacts directory and its path is also the store ID for the "."
  // lookup.
  auto app = MakeLocalStore(QStringList{contacts});
  auto items =
      app->GetNamespace(QStringLiteral("MAPI"))->GetFolderFromID(QStringLiteral("."), contacts)->Items();
  QStringList addresses;
  QStringList errors;
  for (int i = 1; i <= items->Count(); ++i) {
    auto item = items->Item(i);
    // The address is appended only when Email1Address returns, so failed items add only their
    // error.
    const QString error = ErrorOf([&] { addresses.append(item->Email1Address()); });
    if (!error.isEmpty()) errors.append(error);
  }
  // Three good files, three identical addresses.
  EXPECT_EQ(addresses, QStringList(3, QStringLiteral("ann@example.org")));
  const struct {
    const char* file;
    const char* says;
  } expected[] = {
      {"d-empty.vcf", "holds no vCard"},
      {"e-notes.vcf", "holds no vCard"},
      {"f-fifo.vcf", "is a FIFO (named pipe), not a regular file"},
      {"g-huge.vcf", "is larger than 64 MB"},
  };
  // Exactly four errors, one per bad file, each below found exactly once.
  ASSERT_EQ(errors.size(), static_cast<qsizetype>(std::size(expected))) << errors.join(u'\n').toStdString();
  for (const auto& e : expected) {
    const QString wanted = QStringLiteral("the contacts file %1/%2 %3")
                               .arg(contacts, QLatin1String(e.file), QLatin1String(e.says));
    EXPECT_EQ(errors.filter(wanted).size(), 1) << wanted.toStdString() << "\n"
                                               << errors.join(u'\n').toStdString();
  }
}

// Broken and odd message files: each gives its item a clear error or a sound value; none stops
// the folder or the process.
class BrokenMessages : public LocalStoreTest {};

// errorHas decides whether reading must raise; subject is compared only when it is set, so a
// readable case may leave it null to skip that check.
struct BrokenCase {
  const char* name;
  // A function, so large messages are built only when written.
  std::function<QByteArray()> bytes;
  const char* subject;  // expected Subject, or null when reading must raise
  const char* sender;
  bool sentIsReceived;   // no usable Date header
  const char* bodyHas;   // expected in HTMLBody (when readable)
  const char* errorHas;  // expected in the error (when not readable)
};

// Nests `levels` multipart/mixed parts, each with its own boundary b0, b1 and so on, around one
// text/plain part, then closes them innermost first; levels 2 opens b0 then b1 and closes b1 then
// b0.
QByteArray DeepMime(int levels) {
  QByteArray head = "From: deep@example.org\nSubject: deep\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n";
  QByteArray body;
  for (int i = 0; i < levels; ++i)
    body += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\n\n--b" +
            QByteArray::number(i) + "\n";
  body += "Content-Type: text/plain\n\ninnermost\n";
  for (int i = levels - 1; i >= 0; --i) body += "--b" + QByteArray::number(i) + "--\n";
  return head + body;
}

// `count` parts of one line each, the first one text; with the boundary lines the parser keeps.
QByteArray ManyParts(int count) {
  // Without a Date header, so SentOn must fall back to ReceivedTime.
  QByteArray message =
      "From: parts@example.org\nSubject: parts\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"p\"\n\n";
  for (int i = 0; i < count; ++i)
    message += "--p\nContent-Type: text/plain\n\npart " + QByteArray::number(i) + "\n";
  return message + "--p--\n";
}

// With From and Subject, 50001 lines of X-N make 50003 header lines.
QByteArray ManyHeaderLines(int count) {
  QByteArray message = "From: headers@example.org\nSubject: headers\n";
  for (int i = 0; i < count; ++i) message += "X-N: " + QByteArray::number(i % 10) + "\n";
  return message + "\nbody\n";
}

QByteArray HugeAttachment() {
  QByteArray message =
      "From: big@example.org\nSubject: big\nDate: Mon, 1 Jan 2024 00:00:00 +0000\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"x\"\n\n--x\nContent-Type: text/plain\n\nsmall text\n--x\n"
      "Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=big.bin\n"
      "Content-Transfer-Encoding: base64\n\n";
  // Base64 lines of 76 'A' plus a newline, 77 bytes each, added until the message reaches 100 MiB;
  // reserve avoids repeated growth.
  const QByteArray line = QByteArray(76, 'A') + '\n';
  message.reserve(message.size() + 100 * 1024 * 1024 + 16);
  while (message.size() < 100 * 1024 * 1024) message += line;
  return message + "--x--\n";
}

// Cases in file order; each gets a later modification time than the one before.
const BrokenCase kBroken[] = {
    {"no From", [] { return QByteArray("Subject: lonely\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n\nbody\n"); },
     "lonely", "", false, "body<br>", nullptr},
    {"address with slash and dots",
     [] { return QByteArray("From: \"x\" <../../etc/a/b@example.org>\nSubject: s\n\nb\n"); }, "s",
     "../../etc/a/b@example.org", true, "b<br>", nullptr},
    {"invalid Date",
     [] { return QByteArray("From: a@b.c\nSubject: s\nDate: the day after tomorrow\n\nx\n"); }, "s", "a@b.c",
     true, "x<br>", nullptr},
    {"RFC 2047 in an unknown charset",
     [] { return QByteArray("From: a@b.c\nSubject: =?x-no-such-charset?Q?abc?= =?utf-8?B?////?=\n\nx\n"); },
     nullptr, "a@b.c", true, "x<br>", nullptr},
    {"8-bit Latin-1 header", [] { return QByteArray("From: a@b.c\nSubject: caf\xe9 cr\xe8me\n\nx\n"); },
     "café crème", "a@b.c", true, "x<br>", nullptr},
    {"no body", [] { return QByteArray("From: a@b.c\nSubject: empty\n"); }, "empty", "a@b.c", true, "",
     nullptr},
    {"MIME 1,000 levels deep", [] { return DeepMime(1000); }, "deep", "deep@example.org", false, "", nullptr},
    {"100 MB attachment", HugeAttachment, "big", "big@example.org", false, "small text<br>", nullptr},
    // A NUL (obsolete RFC 5322 syntax allows it) ends nothing.
    {"NULs", [] { return QByteArray("From: a@b.c\nSubject: n\0ul\n\nbefore\0after\n", 39); },
     "n\xef\xbf\xbdul", "a@b.c", true, "before", nullptr},
    {"NUL in an encoded word", [] { return QByteArray("From: a@b.c\nSubject: =?utf-8?q?n=00ul?=\n\nx\n"); },
     "n\xef\xbf\xbdul", "a@b.c", true, "x<br>", nullptr},
    // An "=" without two hex digits stays as written: no control character out of "=+1".
    {"Q encoding with a broken escape",
     [] { return QByteArray("From: a@b.c\nSubject: =?utf-8?q?a=+1b?= =?utf-8?q?100=?=\n\nx\n"); },
     "a=+1b100=", "a@b.c", true, "x<br>", nullptr},
    // RFC 5322: a message is header fields, then a body; MIME fields are header fields too.
    {"only a Content-Type header", [] { return QByteArray("Content-Type: text/plain\n\nhello\n"); }, "", "",
     true, "hello<br>", nullptr},
    {"only a Subject header", [] { return QByteArray("Subject: lone\n"); }, "lone", "", true, "", nullptr},
    {"plain text, no header", [] { return QByteArray("Dear friend,\nhello.\n"); }, nullptr, nullptr, false,
     nullptr, "is not a mail message"},
    {"a body and no header", [] { return QByteArray("\nFrom: a@b.c\n\nx\n"); }, nullptr, nullptr, false,
     nullptr, "is not a mail message"},
    // Bounds on what the parser keeps in memory, whatever the file's size.
    {"9,000 MIME parts", [] { return ManyParts(9000); }, "parts", "parts@example.org", true, "part 0<br>",
     nullptr},
    {"10,001 MIME parts", [] { return ManyParts(10001); }, nullptr, nullptr, false, nullptr,
     "has more than 10,000 MIME parts"},
    {"50,001 header lines", [] { return ManyHeaderLines(50001); }, nullptr, nullptr, false, nullptr,
     "has headers of more than 50,000 lines"},
    {"a 9 MB header", [] { return "From: a@b.c\nSubject: " + QByteArray(9 * 1024 * 1024, 'x') + "\n\nx\n"; },
     nullptr, nullptr, false, nullptr, "has headers larger than 8 MB"},
    {"plain text in an unknown charset",
     [] {
       // An unknown body charset must still give text, with "<" and ">" escaped.
       return QByteArray(
           "From: a@b.c\nSubject: s\nContent-Type: text/plain; charset=x-martian\n\nhello <x>\n");
     },
     "s", "a@b.c", true, "hello &lt;x&gt;<br>", nullptr},
    {"empty file", [] { return QByteArray(); }, nullptr, nullptr, false, nullptr, "is empty"},
    {"a picture, not a message",
     [] { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29); },
     nullptr, nullptr, false, nullptr, "is not a mail message"},
};

TEST_F(BrokenMessages, EachGivesAClearErrorOrASoundValue) {
  int index = 0;
  for (const BrokenCase& c : kBroken) {
    SCOPED_TRACE(c.name);
    // Names and modification times both count up from 1800000000, so the last case is the newest.
    const QString path = Mail() + QStringLiteral("/.Broken/cur/%1.M1P1.broken:2,").arg(1800000000 + index);
    WriteFile(path, c.bytes());
    SetModificationTime(path, 1800000000 + index);
    ++index;
  }
  auto items = ItemsOf(QStringLiteral(".Broken"));
  ASSERT_EQ(items->Count(), static_cast<int>(std::size(kBroken)));
  for (size_t i = 0; i < std::size(kBroken); ++i) {
    const BrokenCase& c = kBroken[i];
    SCOPED_TRACE(c.name);
    // Sorted newest first, so with 22 cases the first (i 0) is at position 22 and the last at 1.
    const int position = static_cast<int>(std::size(kBroken) - i);  // newest first
    auto item = items->Item(position);
    EXPECT_EQ(item->EntryID(), QStringLiteral("%1.M1P1.broken").arg(1800000000 + i));
    if (c.errorHas) {
      const QString message = ErrorOf([&] { item->Subject(); });
      EXPECT_TRUE(message.startsWith(QStringLiteral("item %1 of Broken").arg(position)))
          << message.toStdString();
      EXPECT_TRUE(message.contains(QString::fromUtf8(c.errorHas))) << message.toStdString();
      // The error must give the full path of the file, info suffix included.
      EXPECT_TRUE(message.contains(QStringLiteral("the message file %1/.Broken/cur/%2.M1P1.broken:2,")
                                       .arg(Mail())
                                       .arg(1800000000 + i)))
          << message.toStdString();
      continue;
    }
    QString subject;
    // Readable cases must not raise even when their subject is not compared.
    EXPECT_TRUE(ErrorOf([&] { subject = item->Subject(); }).isEmpty());
    if (c.subject) {
      EXPECT_EQ(subject, QString::fromUtf8(c.subject));
    }
    EXPECT_EQ(item->SenderEmailAddress(), QString::fromUtf8(c.sender));
    // Without a usable Date, SentOn equals ReceivedTime; the other cases carry a Date in 2024, far
    // from the modification times.
    if (c.sentIsReceived)
      EXPECT_EQ(item->SentOn(), item->ReceivedTime());
    else
      EXPECT_NE(item->SentOn(), item->ReceivedTime());
    const QString body = item->HTMLBody();
    EXPECT_TRUE(body.contains(QString::fromUtf8(c.bodyHas))) << body.left(200).toStdString();
    // A short body shows that an attachment, such as the 100 MB one, is never put in the body.
    EXPECT_LT(body.size(), 1000);  // never an attachment's content
  }
}

TEST(PlainTextToHtml, EscapesAndKeepsEveryLineBreak) {
  // Every break, whether "\r\n", "\r" or "\n", becomes "<br>\r\n", so two breaks in a row give
  // two; &, < and " are escaped.
  EXPECT_EQ(PlainTextToHtml(QStringLiteral("a < b\r\n\r\nc & \"d\"\re\n")),
            QStringLiteral("a &lt; b<br>\r\n<br>\r\nc &amp; &quot;d&quot;<br>\r\ne<br>\r\n"));
}

}  // namespace
}  // namespace feedwell::mailstore
