// One suite, every mail store: the memory store, the local store over the hand-made fixture, over a
// store that Dovecot wrote, over mbox files and over a Thunderbird profile, and the IMAP store over
// real Dovecot and Cyrus servers filled with the same messages. Each world holds the same messages (and,
// where the store has them, contacts; see tests/data/mailstore/README); the suite checks what callers rely
// on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <map>

#include "common/Error.h"
#include "imap_test_servers.h"
#include "mailstore/CardImage.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MemoryStore.h"
#include "mailstore/imap/ImapStore.h"
#include "support/CopyTree.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"

namespace feedwell::mailstore {
namespace {

using test::CopyTree;
using test::ErrorOf;

// The fixture root, below the test data folder compiled in as FEEDWELL_TEST_DATA.
const QString kData = QStringLiteral(FEEDWELL_TEST_DATA "/mailstore");

// One fixture message as every store must report it; its key is also how a test finds the
// message's EntryID in each world.
struct ExpectedMessage {
  const char* key;     // the Message-ID's local part
  const char* folder;  // below the mail store's top folder, '/'-separated
  int hour;            // delivery: hours after 1 March 2024, 00:00 UTC
  const char* subject;
  const char* sender;
  const char* date;  // the Date header as ISO 8601; null when the message has none
  const char* bodyHas;
  const char* bodyLacks;
};

// Delivery hours are distinct and do not follow key order (m2 arrives at hour 5, m3 at hour 3), so
// a sort by received time cannot pass by keeping key order. Each bodyLacks text must not appear in
// the body: for example, the raw "<two>" whose escaped form m1's body must hold, or U+FFFD, the
// replacement character.
const ExpectedMessage kMessages[] = {
    {"m1", "", 1, "Plain hello", "alice@example.org", "2023-11-14T10:00:00Z",
     "Line &lt;two&gt; &amp; three<br>", "<two>"},
    {"m2", "", 5, "Café ☕", "bob@example.net", "2023-11-15T12:30:00+02:00", "<p>Hi <b>Bob</b> — café</p>",
     "carol"},
    {"m3", "", 3, "Weekly report", "reports@example.com", "2023-11-16T08:15:00-05:00",
     "See the report → attached.", "ATTACHED REPORT"},
    {"m4", "Work", 2, "שלום", "dana@example.org", "2023-11-17T09:00:00+02:00", "<p dir=\"rtl\">שלום עולם</p>",
     "=F9"},
    {"m5", "Work/Projects", 4, "Grüße", "juergen@example.de", nullptr, "Grüße aus München<br>", "\uFFFD"},
    {"m6", "Archive/2025", 6, "Old news", "news@example.com", "2025-01-06T07:00:00Z", "Archived text.<br>",
     "<p>"},
    {"m7", "Lists", 7, "Résumé ready", "lists@example.org", "2025-03-01T18:45:00+01:00", "The list digest.",
     "\uFFFD"},
    {"m8", "הבר", 8, "בדיקה", "noa@example.co.il", "2025-03-02T10:00:00+02:00", "<div dir=rtl>בדיקה</div>",
     "&lt;"},
};

// An email slot left "" stands for no address, and a null photo means the card shows initials.
struct ExpectedContact {
  const char* name;
  const char* emails[3];
  const char* photo;  // file under tests/data/mailstore/photos, or null for initials
};

const ExpectedContact kContacts[] = {
    {"Dana Levi", {"dana@example.org", "dana.levi@work.example", ""}, "dana.jpg"},
    {"Émile Zola", {"emile@example.fr", "e.zola@work.example", "third@example.fr"}, "emile.png"},
    {"נועה כהן", {"noa@example.co.il", "", ""}, "noa.png"},
    {"Yossi Mizrahi", {"yossi@example.com", "", ""}, nullptr},
};

// What the photos look like once scaled to fill the card's square: colour at points inside it.
struct PhotoProbe {
  const char* photo;
  QPoint point;
  QRgb colour;
};
// Each probe is checked within 40 per colour channel, so small scaling and JPEG differences do not
// fail it. Points near 11,11 check that the photo reaches the square's edges.
const PhotoProbe kProbes[] = {
    // 40 × 20, red | blue: scaled to 140 × 70 and cut in the middle, half red and half blue.
    {"dana.jpg", {20, 45}, qRgb(0xd0, 0x10, 0x10)},
    {"dana.jpg", {70, 45}, qRgb(0x10, 0x10, 0xd0)},
    {"dana.jpg", {30, 11}, qRgb(0xd0, 0x10, 0x10)},  // no letterbox band at the top
    // 20 × 40, green over yellow.
    {"emile.png", {45, 20}, qRgb(0x10, 0xa0, 0x10)},
    {"emile.png", {45, 70}, qRgb(0xe0, 0xd0, 0x20)},
    {"emile.png", {11, 25}, qRgb(0x10, 0xa0, 0x10)},  // nor at the side
    {"noa.png", {11, 11}, qRgb(0x80, 0x20, 0x90)},
    {"noa.png", {78, 78}, qRgb(0x80, 0x20, 0x90)},
};

// Hours count from 1 March 2024 00:00 UTC, so hour 5 is 05:00 UTC that day; the long long constant
// keeps the seconds product out of int arithmetic.
QDateTime DeliveryTime(int hour) {
  return QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC).addSecs(hour * 3600LL);
}

// The fixture's literals are UTF-8 and some are not Latin script, so every conversion goes through
// fromUtf8.
QString Str(const char* text) {
  return QString::fromUtf8(text);
}

// Parents come before their children: MemoryWorld looks up each parent as it adds a folder, and
// at() would throw on a child listed first.
const char* const kMailFolders[] = {"Archive", "Archive/2025", "Lists", "Work", "Work/Projects", "הבר"};

// A mail store with the fixture's content, however it was made.
struct World {
  // The store under test; it stays null when the world could not be built.
  std::unique_ptr<Application> app;
  std::map<QString, QString> entryIdOf;  // message key → its EntryID
  bool hasNestedFolder = true;           // Dovecot's Maildir++ has no nested directories
  bool hasContacts = true;               // an IMAP account holds mail only
  // The top of the mail store as a folder path, and where a fixture folder ("", "Work") is.
  QString mailTop = QStringLiteral("Mail");
  // Maps a fixture folder to its path in the store: "" gives "Mail" and "Work" gives "Mail/Work".
  // Worlds with another layout replace it.
  std::function<QString(const QString&)> pathOf = [](const QString& folder) {
    return folder.isEmpty() ? QStringLiteral("Mail") : QStringLiteral("Mail/") + folder;
  };
  QString contactsPath = QStringLiteral("Contacts");  // the folder of the four contacts
  QStringList tree;                                   // every folder path, in the store's order
  // Holds the copied files or the cache for as long as the world lives.
  std::unique_ptr<QTemporaryDir> dir;
  // Set only by the memory world, which owns the store its app was made from.
  std::unique_ptr<MemoryStore> memory;
};

// The expected tree of a local layout: "Mail", then the mail folders in kMailFolders order, then
// "Contacts". Without nesting, "Mail/Lists" is left out, and MessagesOf and the property test
// match this by skipping m7.
QStringList LocalTree(bool nested) {
  QStringList tree{QStringLiteral("Mail")};
  for (const char* folder : kMailFolders) {
    if (nested || qstrcmp(folder, "Lists") != 0) tree << QStringLiteral("Mail/") + QString::fromUtf8(folder);
  }
  return tree << QStringLiteral("Contacts");
}

World MemoryWorld() {
  World world;
  world.memory = std::make_unique<MemoryStore>();
  MemoryFolder& mail = world.memory->AddStore(QStringLiteral("Mail"));
  std::map<QString, MemoryFolder*> folders{{QString(), &mail}};
  world.tree = LocalTree(true);
  for (const char* path : kMailFolders) {
    const QString folder = Str(path);
    // A folder's parent is the part of its path before the last slash: "Work/Projects" goes under
    // "Work" with the name "Projects", and a path with no slash goes under the top folder.
    const qsizetype slash = folder.lastIndexOf(u'/');
    MemoryFolder* parent = folders.at(slash < 0 ? QString() : folder.left(slash));
    folders[folder] = &parent->AddFolder(folder.mid(slash + 1));
  }
  for (const ExpectedMessage& m : kMessages) {
    MemoryMessage message;
    // Entry ids in memory are "mem-" plus the key, for example "mem-m1".
    message.entryId = QStringLiteral("mem-") + Str(m.key);
    message.receivedTime = FromQDateTime(DeliveryTime(m.hour));
    // The sent time is the Date header converted to local time, or the delivery time when the
    // header is absent; the property test expects the same of every store.
    message.sentOn = m.date ? FromQDateTime(QDateTime::fromString(Str(m.date), Qt::ISODate).toLocalTime())
                            : message.receivedTime;
    message.subject = Str(m.subject);
    message.senderEmailAddress = Str(m.sender);
    message.htmlBody = QStringLiteral("<html>") + Str(m.bodyHas) + QStringLiteral("</html>");
    folders.at(Str(m.folder))->AddMessage(message);
    world.entryIdOf[Str(m.key)] = message.entryId;
  }
  MemoryFolder& contacts = world.memory->AddStore(QStringLiteral("Contacts"));
  for (const ExpectedContact& c : kContacts) {
    MemoryContact contact;
    contact.name = Str(c.name);
    for (const char* email : c.emails) {
      // An empty slot adds no address.
      if (*email) contact.emails.append(Str(email));
    }
    if (c.photo) contact.photo = QImage(kData + QStringLiteral("/photos/") + Str(c.photo));
    contacts.AddContact(contact);
  }
  world.app = world.memory->MakeApplication();
  return world;
}

void SetModificationTime(const QString& path, const QDateTime& time) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time.toSecsSinceEpoch();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // Sets access and modification time to the same whole second; the modification time is what
  // carries each copied message's delivery time.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Finds each fixture message's file by its Message-ID, gives it its delivery time and notes the
// Maildir unique name that must become its EntryID.
void DeliverFixtureMessages(const QString& mailRoot, World& world) {
  // Walks every file below the mail root, hidden files included.
  QDirIterator it(mailRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString place = it.fileInfo().dir().dirName();
    // Only files directly inside a cur or new folder count as messages; everything else under the
    // root is skipped.
    if (place != QLatin1String("cur") && place != QLatin1String("new")) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the first 4096 bytes are searched, so the Message-ID header must lie within them.
    const QByteArray head = file.read(4096);
    for (const ExpectedMessage& m : kMessages) {
      if (!head.contains(QByteArray("Message-ID: <") + m.key + "@fixture>")) continue;
      SetModificationTime(path, DeliveryTime(m.hour));
      // The EntryID is the file name up to ":2,", with the flags after it dropped.
      world.entryIdOf[Str(m.key)] = it.fileName().section(QStringLiteral(":2,"), 0, 0);
    }
  }
}

// Copies the given mail fixture and the shared contacts into a temporary folder and opens both as
// store roots. Only the copies get their times changed.
World LocalWorld(const QString& mailFixture, bool nested) {
  World world;
  world.dir = std::make_unique<QTemporaryDir>();
  const QString mail = world.dir->path() + QStringLiteral("/Mail");
  const QString contacts = world.dir->path() + QStringLiteral("/Contacts");
  EXPECT_TRUE(CopyTree(mailFixture, mail));
  EXPECT_TRUE(CopyTree(kData + QStringLiteral("/local/Contacts"), contacts));
  DeliverFixtureMessages(mail, world);
  world.hasNestedFolder = nested;
  world.tree = LocalTree(nested);
  world.app = MakeLocalStore(QStringList{mail, contacts});
  return world;
}

// The fixture's message files by Message-ID key.
std::map<QString, QByteArray> FixtureMessageFiles() {
  std::map<QString, QByteArray> files;
  QDirIterator it(kData + QStringLiteral("/local/Mail"), QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    // A file that cannot be opened is skipped without failing.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    for (const ExpectedMessage& m : kMessages) {
      // A file is kept under every key whose Message-ID header it contains; these bytes are what
      // the IMAP world appends.
      if (bytes.contains(QByteArray("Message-ID: <") + m.key + "@fixture>")) files[Str(m.key)] = bytes;
    }
  }
  return files;
}

// An IMAP account filled with the fixture's messages: the top folder is the account, the
// fixture's top folder is INBOX and the others sit beside it. Each message is appended with its
// delivery time as INTERNALDATE.
World ImapWorld(const char* serverName) {
  World world;
  world.hasContacts = false;
  std::vector<test::ImapTestServer> servers = test::TestServers();
  auto server = std::find_if(servers.begin(), servers.end(),
                             [&](const test::ImapTestServer& s) { return qstrcmp(s.name, serverName) == 0; });
  // An unknown server name returns a world with no app, which then fails the assertion in SetUp.
  if (server == servers.end()) return world;
  const QString user = test::FreshUser(*server);
  test::MailboxWriter writer(*server, user);
  if (server->cyrus) writer.Empty();
  for (const char* folder : kMailFolders) writer.Create(Str(folder));
  const std::map<QString, QByteArray> files = FixtureMessageFiles();
  const imap::ImapAccount account = test::AccountFor(*server, user);
  for (const ExpectedMessage& m : kMessages) {
    // The fixture's top folder becomes INBOX; the other folders keep their fixture paths as
    // mailbox names.
    const QString mailbox = *m.folder ? Str(m.folder) : QStringLiteral("INBOX");
    const auto [validity, uid] = writer.Append(mailbox, files.at(Str(m.key)), DeliveryTime(m.hour));
    // The EntryID is the account URL, a slash, and the mailbox name encoded by EncodeModifiedUtf7
    // and then percent-encoded with "/", "&" and "," kept. It ends with ";UIDVALIDITY=" and
    // ";UID=" filled from what Append returned.
    QString raw = QString::fromLatin1(
        QUrl::toPercentEncoding(QString::fromLatin1(test::EncodeModifiedUtf7(mailbox)), "/&,"));
    world.entryIdOf[Str(m.key)] =
        account.url + u'/' + raw + QStringLiteral(";UIDVALIDITY=%1/;UID=%2").arg(validity).arg(uid);
  }
  const QString top = account.StoreName();
  world.mailTop = top;
  // "" goes to top + "/INBOX" and "Work" to top + "/Work".
  world.pathOf = [top](const QString& folder) {
    return top + u'/' + (folder.isEmpty() ? QStringLiteral("INBOX") : folder);
  };
  world.tree = QStringList{top};
  // The expected order places INBOX among its siblings, between Archive/2025 and Lists.
  for (const char* folder : {"Archive", "Archive/2025", "INBOX", "Lists", "Work", "Work/Projects", "הבר"})
    world.tree << top + u'/' + Str(folder);
  world.dir = std::make_unique<QTemporaryDir>();
  imap::ImapStoreOptions options;
  options.cacheDir = world.dir->path();
  // The password callback ignores the account and always answers with the test servers' password.
  options.password = [](const imap::ImapAccount&) { return test::kServerPassword; };
  world.app = imap::MakeImapStore({account}, std::move(options));
  return world;
}

// The messages' entry ids are their Message-IDs.
void NoteMessageIds(World& world) {
  // "m1" becomes "m1@fixture", the Message-ID without its angle brackets.
  for (const ExpectedMessage& m : kMessages)
    world.entryIdOf[Str(m.key)] = Str(m.key) + QStringLiteral("@fixture");
}

// mbox files as mutt keeps them: the root is the mbox file of the top folder, and the contacts are
// one .vcf file.
World MboxWorld() {
  World world;
  world.dir = std::make_unique<QTemporaryDir>();
  EXPECT_TRUE(CopyTree(kData + QStringLiteral("/mbox"), world.dir->path()));
  NoteMessageIds(world);
  world.tree = LocalTree(true);
  // Two roots: the mbox of the top folder and the single vcf file of contacts.
  world.app = MakeLocalStore(QStringList{world.dir->filePath(QStringLiteral("Mail")),
                                         world.dir->filePath(QStringLiteral("Contacts.vcf"))});
  return world;
}

// A Thunderbird profile as the one store root: the messages are in its local folders' Inbox, the
// contacts in its personal address book.
World ThunderbirdWorld() {
  World world;
  world.dir = std::make_unique<QTemporaryDir>();
  const QString profile = QStringLiteral("x1y2z3.default-release");
  EXPECT_TRUE(CopyTree(kData + QStringLiteral("/thunderbird/") + profile, world.dir->filePath(profile)));
  NoteMessageIds(world);
  const QString inbox = profile + QStringLiteral("/Local Folders/Inbox");
  world.mailTop = inbox;
  world.pathOf = [inbox](const QString& folder) { return folder.isEmpty() ? inbox : inbox + u'/' + folder; };
  world.contactsPath = profile + QStringLiteral("/Personal Address Book");
  // The profile's own folders come first; the fixture folders follow below the local Inbox.
  world.tree = QStringList{profile, profile + QStringLiteral("/Collected Addresses"),
                           profile + QStringLiteral("/imap.example.com"),
                           profile + QStringLiteral("/imap.example.com/INBOX"),
                           profile + QStringLiteral("/Local Folders")};
  // LocalTree(true) holds "Mail", the six mail folders and "Contacts". mid(0, 7) drops "Contacts",
  // and mid(4) strips "Mail", so "Mail" becomes the Inbox itself and "Mail/Work" becomes the Inbox
  // path + "/Work".
  for (const QString& path : LocalTree(true).mid(0, 7)) world.tree.append(inbox + path.mid(4));
  world.tree.append(profile + QStringLiteral("/Local Folders/Trash"));
  world.tree.append(world.contactsPath);
  // The profile folder is the only root, so every path in the tree must be found below it.
  world.app = MakeLocalStore(QStringList{world.dir->filePath(profile)});
  return world;
}

struct Backend {
  const char* name;
  std::function<World()> make;
};
// Lets gtest print a Backend by its name in failure output.
void PrintTo(const Backend& backend, std::ostream* out) {
  *out << backend.name;
}

// Each backend builds a fresh world for every test through make; the IMAP backends need their
// named server among TestServers.
const Backend kBackends[] = {
    {"memory", MemoryWorld},
    {"local", [] { return LocalWorld(kData + QStringLiteral("/local/Mail"), true); }},
    {"dovecot", [] { return LocalWorld(kData + QStringLiteral("/dovecot/Maildir"), false); }},
    {"mbox", MboxWorld},
    {"thunderbird", ThunderbirdWorld},
    {"imap_dovecot", [] { return ImapWorld("dovecot"); }},
    {"imap_cyrus", [] { return ImapWorld("cyrus"); }},
};

class MailStoreContract : public ::testing::TestWithParam<Backend> {
 protected:
  // Card text needs fonts, fonts need a QGuiApplication (offscreen in tests).
  static void SetUpTestSuite() { test::EnsureGuiApplication(); }

  void SetUp() override {
    world_ = GetParam().make();
    // A world without an app stops the test here, before any namespace is asked for.
    ASSERT_TRUE(world_.app);
    ns_ = world_.app->GetNamespace(QStringLiteral("MAPI"));
    ns_->Logon(QString(), QString(), false, false);
  }

  void TearDown() override {
    // ns_ is null when SetUp stopped before getting the namespace.
    if (ns_) ns_->Logoff();
  }

  // Opens a folder by its '/'-separated path, matching each segment by exact name: the first
  // segment among the top folders, the rest level by level. Collections count from 1. A missing
  // segment adds a failure and returns null.
  std::unique_ptr<Folder> Open(const QString& path) {
    const QStringList names = path.split(u'/');
    auto tops = ns_->Folders();
    std::unique_ptr<Folder> folder;
    for (int i = 1; i <= tops->Count() && !folder; ++i) {
      auto top = tops->Item(i);
      if (top->Name() == names.first()) folder = std::move(top);
    }
    for (qsizetype level = 1; folder && level < names.size(); ++level) {
      auto children = folder->Folders();
      std::unique_ptr<Folder> next;
      for (int i = 1; i <= children->Count() && !next; ++i) {
        auto child = children->Item(i);
        if (child->Name() == names.at(level)) next = std::move(child);
      }
      folder = std::move(next);
    }
    if (!folder) ADD_FAILURE() << "no folder " << path.toStdString();
    return folder;
  }

  std::unique_ptr<Folder> OpenFixtureFolder(const QString& folder) { return Open(world_.pathOf(folder)); }

  // The expected messages of one fixture folder, in kMessages order; without nesting, messages of
  // Lists are left out.
  std::vector<const ExpectedMessage*> MessagesOf(const QString& folder) const {
    std::vector<const ExpectedMessage*> found;
    for (const ExpectedMessage& m : kMessages) {
      if (Str(m.folder) == folder && (world_.hasNestedFolder || Str(m.folder) != QLatin1String("Lists")))
        found.push_back(&m);
    }
    return found;
  }

  // Depth-first, each folder before its children. It appends the folder's path and its (EntryID,
  // StoreID) pair at the same index, so paths and ids stay aligned.
  void Walk(FolderCollection& folders, const QString& parentPath, QStringList& paths,
            std::vector<std::pair<QString, QString>>& ids) {
    for (int i = 1; i <= folders.Count(); ++i) {
      auto folder = folders.Item(i);
      const QString path = parentPath.isEmpty() ? folder->Name() : parentPath + u'/' + folder->Name();
      paths.append(path);
      ids.emplace_back(folder->EntryID(), folder->StoreID());
      auto children = folder->Folders();
      Walk(*children, path, paths, ids);
    }
  }

  World world_;
  std::unique_ptr<Namespace> ns_;
};

TEST_P(MailStoreContract, ListsTheFolderTreeByNameWithStableIdentifiers) {
  QStringList paths;
  std::vector<std::pair<QString, QString>> ids;
  auto tops = ns_->Folders();
  Walk(*tops, QString(), paths, ids);
  EXPECT_EQ(paths, world_.tree);
  ASSERT_EQ(ids.size(), static_cast<size_t>(paths.size()));

  // Identifiers: one store id per top folder, shared by the folders below it; distinct entry ids in
  // a store; and each pair opens its folder.
  std::map<QString, QString> storeOfTop;
  for (size_t i = 0; i < ids.size(); ++i) {
    const QString& path = paths.at(static_cast<qsizetype>(i));
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(ids[i].first.isEmpty());
    // emplace keeps the first store id seen for a top folder, and added is true only for that
    // first folder, the top itself.
    const auto [top, added] = storeOfTop.emplace(path.section(u'/', 0, 0), ids[i].second);
    if (added) {
      // A top seen for the first time must not share its store id with any other top.
      for (const auto& [otherTop, otherStore] : storeOfTop) {
        if (otherTop != top->first) {
          EXPECT_NE(otherStore, ids[i].second);
        }
      }
    }
    EXPECT_EQ(ids[i].second, top->second);
    // Entry ids need only differ among folders of the same store.
    for (size_t j = 0; j < i; ++j) {
      if (ids[j].second == ids[i].second) {
        EXPECT_NE(ids[j].first, ids[i].first);
      }
    }
    auto reopened = ns_->GetFolderFromID(ids[i].first, ids[i].second);
    EXPECT_EQ(reopened->Name(), paths.at(static_cast<qsizetype>(i)).section(u'/', -1));
    EXPECT_EQ(reopened->EntryID(), ids[i].first);
    EXPECT_EQ(reopened->StoreID(), ids[i].second);
    // The reopened folder must hold as many items as the same folder opened by path.
    EXPECT_EQ(reopened->Items()->Count(), Open(paths.at(static_cast<qsizetype>(i)))->Items()->Count());
  }
}

TEST_P(MailStoreContract, UnknownIdentifiersRaiseNamingThem) {
  auto folder = OpenFixtureFolder(QStringLiteral("Work"));
  const QString entryId = folder->EntryID();
  const QString storeId = folder->StoreID();
  struct Case {
    QString entryId;
    QString storeId;
  };
  // An entry id with a suffix, a store id with a suffix, an empty entry id and an entry id shaped
  // like a relative path must each be refused.
  std::vector<Case> cases{
      {entryId + QStringLiteral("-gone"), storeId},
      {entryId, storeId + QStringLiteral("-gone")},
      {QString(), storeId},
      {QStringLiteral("../Contacts"), storeId},
  };
  // A mail folder's entry id in the contacts' store, where that is another store.
  if (world_.hasContacts) {
    const QString contactsStore = Open(world_.contactsPath)->StoreID();
    // Added only when the contacts sit in a store other than the mail folder's.
    if (contactsStore != storeId) cases.push_back({entryId, contactsStore});
  }
  for (const Case& c : cases) {
    const QString message = ErrorOf([&] { ns_->GetFolderFromID(c.entryId, c.storeId); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("no folder matches entry id"))) << message.toStdString();
    EXPECT_TRUE(message.contains(c.entryId) && message.contains(c.storeId)) << message.toStdString();
  }
  // Asking for a namespace named "IMAP" raises.
  EXPECT_FALSE(ErrorOf([&] { world_.app->GetNamespace(QStringLiteral("IMAP")); }).isEmpty());
}

TEST_P(MailStoreContract, SortsByReceivedTimeEitherWay) {
  // The top folder and the two nested Work folders.
  for (const char* path : {"", "Work", "Work/Projects"}) {
    SCOPED_TRACE(path);
    auto items = OpenFixtureFolder(Str(path))->Items();
    std::vector<const ExpectedMessage*> expected = MessagesOf(Str(path));
    ASSERT_EQ(items->Count(), static_cast<int>(expected.size()));
    // Descending runs first, and expected is sorted again for each direction, so the second pass
    // checks that Sort reorders items that were already sorted the other way.
    for (bool descending : {true, false}) {
      std::sort(expected.begin(), expected.end(),
                [&](auto* a, auto* b) { return descending ? a->hour > b->hour : a->hour < b->hour; });
      items->Sort(QStringLiteral("ReceivedTime"), descending);
      // Item(i) lines up with expected[i - 1] because items count from 1.
      for (int i = 1; i <= items->Count(); ++i)
        EXPECT_EQ(items->Item(i)->EntryID(), world_.entryIdOf.at(Str(expected[i - 1]->key))) << i;
    }
  }
  // Only ReceivedTime is accepted here as a sort key; sorting by Subject must raise.
  EXPECT_FALSE(ErrorOf([&] {
                 OpenFixtureFolder(QString())->Items()->Sort(QStringLiteral("Subject"), true);
               }).isEmpty());
}

TEST_P(MailStoreContract, ReadsTheSixMailProperties) {
  for (const ExpectedMessage& m : kMessages) {
    // Stores without nesting have no Lists folder, so m7 is skipped there.
    if (!world_.hasNestedFolder && Str(m.folder) == QLatin1String("Lists")) continue;
    SCOPED_TRACE(m.key);
    auto items = OpenFixtureFolder(Str(m.folder))->Items();
    std::unique_ptr<StoreItem> item;
    // The message is found by its EntryID rather than its position, since the folder's order is
    // the store's own.
    for (int i = 1; i <= items->Count() && !item; ++i) {
      auto candidate = items->Item(i);
      if (candidate->EntryID() == world_.entryIdOf.at(Str(m.key))) item = std::move(candidate);
    }
    ASSERT_TRUE(item);
    const DateTime received = FromQDateTime(DeliveryTime(m.hour));
    // Times are compared within 1e-6 rather than exactly.
    EXPECT_NEAR(item->ReceivedTime(), received, 1e-6);
    const DateTime sent =
        m.date ? FromQDateTime(QDateTime::fromString(Str(m.date), Qt::ISODate).toLocalTime()) : received;
    EXPECT_NEAR(item->SentOn(), sent, 1e-6);
    EXPECT_EQ(item->Subject(), Str(m.subject));
    EXPECT_EQ(item->SenderEmailAddress(), Str(m.sender));
    const QString body = item->HTMLBody();
    EXPECT_TRUE(body.contains(Str(m.bodyHas))) << body.toStdString();
    EXPECT_FALSE(body.contains(Str(m.bodyLacks))) << body.toStdString();
    // Contact properties are not a message's.
    EXPECT_TRUE(ErrorOf([&] { item->Email1Address(); }).contains(QStringLiteral("is not a contact")));
  }
}

TEST_P(MailStoreContract, ReadsContactAddressesAndDrawsTheirCards) {
  if (!world_.hasContacts) GTEST_SKIP() << "this store holds no contacts";
  auto items = Open(world_.contactsPath)->Items();
  ASSERT_EQ(items->Count(), static_cast<int>(std::size(kContacts)));
  QTemporaryDir out;
  std::vector<QRgb> initialsColours;
  for (int i = 1; i <= items->Count(); ++i) {
    auto item = items->Item(i);
    const ExpectedContact* contact = nullptr;
    // Contacts are matched by their first address, so the store's order of contacts does not
    // matter.
    for (const ExpectedContact& c : kContacts) {
      if (Str(c.emails[0]) == item->Email1Address()) contact = &c;
    }
    ASSERT_TRUE(contact) << item->Email1Address().toStdString();
    SCOPED_TRACE(contact->name);
    EXPECT_EQ(item->Email2Address(), Str(contact->emails[1]));
    EXPECT_EQ(item->Email3Address(), Str(contact->emails[2]));
    // A contact refuses Subject, naming its 1-based index and the last segment of the contacts
    // folder's path.
    EXPECT_EQ(ErrorOf([&] { item->Subject(); }), QStringLiteral("item %1 of %2 is not a mail message")
                                                     .arg(i)
                                                     .arg(world_.contactsPath.section(u'/', -1)));

    const QString path = out.filePath(QStringLiteral("card%1.bmp").arg(i));
    // The card is saved as BMP and must load back at no less than 240 by 140.
    item->SaveBusinessCardImage(path);
    QImage card;
    ASSERT_TRUE(card.load(path, "BMP"));
    EXPECT_GE(card.width(), 240);
    EXPECT_GE(card.height(), 140);
    if (contact->photo) {
      for (const PhotoProbe& probe : kProbes) {
        if (qstrcmp(probe.photo, contact->photo) != 0) continue;
        // Each probe that belongs to this contact's photo is read off the saved card.
        const QRgb got = card.pixel(probe.point);
        EXPECT_NEAR(qRed(got), qRed(probe.colour), 40) << probe.point.x() << "," << probe.point.y();
        EXPECT_NEAR(qGreen(got), qGreen(probe.colour), 40) << probe.point.x() << "," << probe.point.y();
        EXPECT_NEAR(qBlue(got), qBlue(probe.colour), 40) << probe.point.x() << "," << probe.point.y();
      }
    } else {
      // Initials on a colour of the name's own: the square's corner carries that colour.
      EXPECT_EQ(card.pixel(11, 11), InitialsColour(Str(contact->name)).rgb());
      // The corner must also differ from a point far across the card, so a card filled with one
      // colour fails.
      EXPECT_NE(card.pixel(11, 11), card.pixel(200, 130));
    }
  }
}

TEST_P(MailStoreContract, OutOfRangeIndexesRaise) {
  auto items = OpenFixtureFolder(QStringLiteral("Work"))->Items();
  const int count = items->Count();
  // Index 0, a negative index and one past Count all raise; valid items run from 1 to Count.
  for (int index : {0, -1, count + 1}) EXPECT_FALSE(ErrorOf([&] { items->Item(index); }).isEmpty()) << index;
  // Folder collections raise the same way one past their end.
  auto folders = Open(world_.mailTop)->Folders();
  EXPECT_FALSE(ErrorOf([&] { folders->Item(folders->Count() + 1); }).isEmpty());
}

// Names each instantiation after its backend, for example
// Stores/MailStoreContract.SortsByReceivedTimeEitherWay/memory.
INSTANTIATE_TEST_SUITE_P(Stores, MailStoreContract, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace feedwell::mailstore
