#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include "collection/ContactThumbs.h"
#include "collection/FeedIds.h"
#include "common/Error.h"
#include "mailstore/CardImage.h"
#include "mailstore/MemoryStore.h"
#include "support/FakeHost.h"
#include "support/QtPrinters.h"
#include "support/TableFixtures.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using mailstore::MemoryContact;
using mailstore::MemoryFolder;
using mailstore::MemoryStore;

// A photo whose every pixel differs from its neighbours, so a thumbnail cut from the wrong place or
// scaled shows in a pixel comparison.
QImage PatternPhoto(int seed) {
  QImage photo(70, 70, QImage::Format_RGB32);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 70; ++x)
      photo.setPixel(x, y, qRgb((x * 3 + seed) % 256, (y * 3 + seed * 7) % 256, (x * y + seed) % 256));
  }
  return photo;
}

MemoryContact Contact(const QString& name, QStringList emails, int seed = 1) {
  return MemoryContact{name, std::move(emails), PatternPhoto(seed)};
}

// The square a thumbnail of `contact` must show: (10, 10) to (80, 80) of its card.
QImage ExpectedThumb(const MemoryContact& contact) {
  return mailstore::RenderBusinessCard(contact.name, contact.emails.value(0), contact.photo)
      .copy(10, 10, 70, 70)
      .convertToFormat(QImage::Format_RGB32);
}

// Points TMPDIR at a fresh folder for the life of the object, so a test sees every working file a
// run makes.
class ScopedTempDir {
 public:
  ScopedTempDir() : previous_(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(dir_.path())); }
  ~ScopedTempDir() { qputenv("TMPDIR", previous_); }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
};

class ContactsTest : public ::testing::Test {
 protected:
  ContactsTest()
      : session_(home_.home()),
        contacts_(store_.AddStore(QStringLiteral("Contacts")).AddFolder(QStringLiteral("People"))) {
    session_.config.ContactsFolderToScanEntryID = contacts_.entryId();
    session_.config.ContactsFolderToScanStoreID = contacts_.storeId();
    session_.config.ContactsSubFolders = false;
  }

  void Run() {
    const std::unique_ptr<mailstore::Application> app = store_.MakeApplication();
    CreateContactsThumb(session_, host_, *app);
  }

  QString Thumb(const QString& address) const {
    return home_.Path(QStringLiteral("Data/contacts/") + address + QStringLiteral(".bmp"));
  }

  QStringList ThumbFiles() const {
    return QDir(home_.Path(QStringLiteral("Data/contacts")))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  test::TempHome home_;
  Session session_;
  MemoryStore store_;
  MemoryFolder& contacts_;
  test::FakeHost host_;
};

// The thumbnail is the card's square from (10, 10) to (80, 80), pixel for pixel, 70 × 70; a
// contact's three addresses give three files with that picture; blank addresses give none, and an
// address keeps its blanks and letter case in the file name. The card image is drawn outside the
// home and removed: Data/contacts holds the thumbnails alone, and no working file stays anywhere.
TEST_F(ContactsTest, CutsTheCardSquareForEveryAddressAndLeavesNoWorkingFile) {
  const ScopedTempDir temp;
  const MemoryContact dana =
      Contact(QStringLiteral("Dana Levi"),
              {QStringLiteral("Dana@Example.com"), QStringLiteral("   "), QStringLiteral(" dl@example.org")});
  contacts_.AddContact(dana);
  Run();
  EXPECT_EQ(ThumbFiles(),
            (QStringList{QStringLiteral(" dl@example.org.bmp"), QStringLiteral("Dana@Example.com.bmp")}));
  EXPECT_EQ(temp.Entries(), QStringList());

  const QImage expected = ExpectedThumb(dana);
  for (const QString& address : {QStringLiteral("Dana@Example.com"), QStringLiteral(" dl@example.org")}) {
    const QImage thumb = QImage(Thumb(address), "BMP").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(thumb.size(), QSize(70, 70)) << address.toStdString();
    EXPECT_EQ(thumb, expected) << address.toStdString();
  }
  // The photo fills the square; so the thumbnail is not blank.
  EXPECT_NE(expected.pixel(0, 0), expected.pixel(69, 69));
}

TEST_F(ContactsTest, ProgressCountsPositionsOfTheFolder) {
  const struct {
    int contacts;
    QStringList texts;
  } cases[] = {
      {4,
       {QStringLiteral("1/4 - Total processed: 25%"), QStringLiteral("2/4 - Total processed: 50%"),
        QStringLiteral("3/4 - Total processed: 75%"), QStringLiteral("4/4 - Total processed: 100%")}},
      {3,
       {QStringLiteral("1/3 - Total processed: 33%"), QStringLiteral("2/3 - Total processed: 66%"),
        QStringLiteral("3/3 - Total processed: 100%")}},
      {0, {}},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    MemoryFolder& folder = store.AddStore(QStringLiteral("C")).AddFolder(QStringLiteral("Friends"));
    for (int k = 0; k < c.contacts; ++k)
      folder.AddContact(Contact(QStringLiteral("P %1").arg(k), {QStringLiteral("p%1@x").arg(k)}));
    test::TempHome home;
    Session session(home.home());
    session.config.ContactsFolderToScanEntryID = folder.entryId();
    session.config.ContactsFolderToScanStoreID = folder.storeId();
    test::FakeHost host;
    const std::unique_ptr<mailstore::Application> app = store.MakeApplication();
    CreateContactsThumb(session, host, *app);
    EXPECT_EQ(host.statusTexts(), c.texts);
    EXPECT_EQ(host.allLogLines(), (QStringList{QStringLiteral("Start scanning [Friends]"),
                                               QStringLiteral("End scanning [Friends]")}));
    EXPECT_EQ(store.logoffCount(), 1);
  }
}

// Addresses that could name a file outside Data/contacts, or the working file of older versions,
// are skipped with a log line; the contact's other addresses still get their thumbnails.
TEST_F(ContactsTest, SkipsAddressesThatCouldNameAnotherFile) {
  const QStringList bad{QStringLiteral("../Exclude/x"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                        QStringLiteral(".."),           QStringLiteral("."),   QStringLiteral("a\tb"),
                        QStringLiteral("Tmp")};
  for (const QString& address : bad)
    contacts_.AddContact(Contact(QStringLiteral("Bad"), {address, QStringLiteral("good@x")}));
  Run();
  EXPECT_EQ(ThumbFiles(), QStringList{QStringLiteral("good@x.bmp")});
  EXPECT_FALSE(QFileInfo::exists(home_.Path(QStringLiteral("Data/Exclude/x.bmp"))));
  EXPECT_TRUE(QDir(home_.Path(QStringLiteral("Data/contacts")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .isEmpty());
  const QStringList skipped = host_.allLogLines().filter(QStringLiteral("Skipped the address"));
  EXPECT_EQ(skipped.size(), bad.size());
  EXPECT_TRUE(
      skipped.contains(QStringLiteral("Skipped the address \"a\\x09b\": it cannot name a thumbnail file")));
}

// A second run over unchanged cards draws no card and writes no file; a changed card is drawn
// again, and a thumbnail that was deleted is made again.
TEST_F(ContactsTest, UnchangedCardsAreNeitherDrawnNorWrittenAgain) {
  const auto people = [](int danaSeed) {
    auto store = std::make_unique<MemoryStore>();
    MemoryFolder& folder = store->AddStore(QStringLiteral("Contacts")).AddFolder(QStringLiteral("People"));
    folder.AddContact(
        Contact(QStringLiteral("Dana"), {QStringLiteral("dana@x"), QStringLiteral("dl@x")}, danaSeed));
    folder.AddContact(Contact(QStringLiteral("Tom"), {QStringLiteral("tom@x")}, 5));
    return store;
  };
  const auto run = [&](MemoryStore& store) {
    test::FakeHost host;
    CreateContactsThumb(session_, host, *store.MakeApplication());
    return store.calls().filter(QStringLiteral("StoreItem.SaveBusinessCardImage")).size();
  };
  // Every file of the home with its inode and modification time: a rewrite changes them.
  const auto files = [&] {
    QStringList state;
    const QStringList names = ThumbFiles() << QStringLiteral("../../feedwell.thumbs");
    for (const QString& name : names) {
      const QFileInfo info(home_.Path(QStringLiteral("Data/contacts/") + name));
      state << name + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' ' +
                   QString::number(info.birthTime().toMSecsSinceEpoch()) + u' ' +
                   QString::number(info.size());
    }
    return state;
  };
  std::unique_ptr<MemoryStore> first = people(1);
  EXPECT_EQ(run(*first), 2) << "one drawing per contact, whatever its number of addresses";
  // The names go with the thumbnails, for the feeds' authors.
  EXPECT_EQ(ContactNamesOf(home_.home())(QStringLiteral("DL@X")), QStringLiteral("Dana"));
  EXPECT_EQ(ContactNamesOf(home_.home())(QStringLiteral("nobody@x")), QString());
  const QStringList afterFirst = files();
  QThread::msleep(20);

  std::unique_ptr<MemoryStore> same = people(1);
  EXPECT_EQ(run(*same), 0);
  EXPECT_EQ(files(), afterFirst);

  std::unique_ptr<MemoryStore> changed = people(2);
  EXPECT_EQ(run(*changed), 1) << "only Dana's card changed";
  EXPECT_EQ(QImage(Thumb(QStringLiteral("dl@x")), "BMP").convertToFormat(QImage::Format_RGB32),
            ExpectedThumb(Contact(QStringLiteral("Dana"), {QStringLiteral("dana@x")}, 2)));

  QFile::remove(Thumb(QStringLiteral("tom@x")));
  std::unique_ptr<MemoryStore> again = people(2);
  EXPECT_EQ(run(*again), 1);
  EXPECT_TRUE(QFileInfo::exists(Thumb(QStringLiteral("tom@x"))));
}

// When a card leaves the folder, the thumbnail this program made for it goes too; a picture the
// user put in its place, thumbnails of folders this run did not read, and every thumbnail of a
// folder in which a contact could not be read stay.
TEST_F(ContactsTest, ThumbnailsOfGoneCardsAreRemovedOnlyWhenOursAndUnchanged) {
  MemoryFolder& work = contacts_.AddFolder(QStringLiteral("Work"));
  contacts_.AddContact(Contact(QStringLiteral("Gone"), {QStringLiteral("gone@x")}));
  contacts_.AddContact(Contact(QStringLiteral("Replaced"), {QStringLiteral("replaced@x")}));
  contacts_.AddContact(Contact(QStringLiteral("Stays"), {QStringLiteral("stays@x")}));
  work.AddContact(Contact(QStringLiteral("Colleague"), {QStringLiteral("colleague@x")}));
  session_.config.ContactsSubFolders = true;
  Run();
  ASSERT_EQ(ThumbFiles().size(), 4);
  home_.WriteFile(QStringLiteral("Data/contacts/replaced@x.bmp"), "BM the user's own picture");

  // The same folder without "Gone" and "Replaced", its subfolders not read this time.
  MemoryStore later;
  MemoryFolder& people = later.AddStore(QStringLiteral("Contacts")).AddFolder(QStringLiteral("People"));
  people.AddContact(Contact(QStringLiteral("Stays"), {QStringLiteral("stays@x")}));
  session_.config.ContactsSubFolders = false;
  test::FakeHost host;
  CreateContactsThumb(session_, host, *later.MakeApplication());
  EXPECT_EQ(ThumbFiles(), (QStringList{QStringLiteral("colleague@x.bmp"), QStringLiteral("replaced@x.bmp"),
                                       QStringLiteral("stays@x.bmp")}));
  EXPECT_TRUE(
      host.allLogLines().contains(QStringLiteral("Removed the thumbnail \"gone@x.bmp\": its card is gone.")));

  // A contact that cannot be read may have been "Stays": nothing of that folder is removed.
  MemoryStore broken;
  MemoryFolder& brokenPeople =
      broken.AddStore(QStringLiteral("Contacts")).AddFolder(QStringLiteral("People"));
  brokenPeople.AddContact(Contact(QStringLiteral("Other"), {QStringLiteral("other@x")}));
  broken.FailOn(QStringLiteral("StoreItem.CardDigest"), QStringLiteral("unreadable"), {}, 1);
  brokenPeople.AddContact(Contact(QStringLiteral("Other"), {QStringLiteral("other2@x")}));
  test::FakeHost brokenHost;
  CreateContactsThumb(session_, brokenHost, *broken.MakeApplication());
  EXPECT_TRUE(ThumbFiles().contains(QStringLiteral("stays@x.bmp")));
}

// One contact's failure ends only that contact, and the log says why.
TEST_F(ContactsTest, FailingContactIsLoggedAndTheRunGoesOn) {
  contacts_.AddContact(
      Contact(QStringLiteral("First"), {QStringLiteral("first@x"), QStringLiteral("first2@x")}));
  contacts_.AddOtherItem();
  contacts_.AddContact(Contact(QStringLiteral("Third"), {QStringLiteral("third@x")}));
  store_.FailOn(QStringLiteral("StoreItem.SaveBusinessCardImage"), QStringLiteral("the card cannot be drawn"),
                {}, 1);
  Run();
  EXPECT_EQ(ThumbFiles(), QStringList{QStringLiteral("third@x.bmp")});
  const QStringList log = host_.allLogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("Skipped contact 1 of [People]: the card cannot be drawn")));
  EXPECT_EQ(log.filter(QStringLiteral("Skipped contact 2 of [People]: ")).size(), 1);
  EXPECT_EQ(log.last(), QStringLiteral("End scanning [People]"));
}

// Without Data/contacts every thumbnail fails inside the guard; each contact is logged, and the run
// then ends in an error, as it made nothing the scan could use. It creates no folder.
TEST_F(ContactsTest, MissingContactsFolderFailsEveryContactAndTheRun) {
  QDir(home_.Path(QStringLiteral("Data/contacts"))).removeRecursively();
  contacts_.AddContact(Contact(QStringLiteral("A"), {QStringLiteral("a@x")}));
  contacts_.AddContact(Contact(QStringLiteral("B"), {QStringLiteral("b@x")}));
  try {
    Run();
    ADD_FAILURE() << "the run raised no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("No thumbnail was written: all 2 card images failed.")))
        << e.message().toStdString();
    EXPECT_TRUE(e.message().contains(home_.Path(QStringLiteral("Data/contacts"))))
        << e.message().toStdString();
  }
  EXPECT_EQ(host_.allLogLines().filter(QStringLiteral("Skipped contact")).size(), 2);
  EXPECT_FALSE(QFileInfo::exists(home_.Path(QStringLiteral("Data/contacts"))));
  EXPECT_EQ(store_.logoffCount(), 1);
  EXPECT_EQ(host_.suspendDepth, 0);
  EXPECT_FALSE(session_.busy);
}

// Only a run in which card images were asked for and every one failed is an error: one good card is
// enough, and items that are no contacts ask for none.
TEST_F(ContactsTest, RunFailsOnlyWhenEveryCardFailed) {
  const struct {
    const char* what;
    int contacts;
    int otherItems;
    int cardFailures;  // how many SaveBusinessCardImage calls fail, from the first (-1: all)
    bool fails;
  } cases[] = {
      {"every card fails", 3, 0, -1, true},
      {"all but the last fail", 3, 1, 2, false},
      {"only distribution lists", 0, 2, 0, false},
      {"an empty folder", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    MemoryFolder& folder = store.AddStore(QStringLiteral("C")).AddFolder(QStringLiteral("Friends"));
    for (int k = 0; k < c.otherItems; ++k) folder.AddOtherItem();
    for (int k = 0; k < c.contacts; ++k)
      folder.AddContact(Contact(QStringLiteral("P %1").arg(k), {QStringLiteral("p%1@x").arg(k)}));
    if (c.cardFailures != 0)
      store.FailOn(QStringLiteral("StoreItem.SaveBusinessCardImage"), QStringLiteral("no card today"), {},
                   c.cardFailures);
    session_.config.ContactsFolderToScanEntryID = folder.entryId();
    session_.config.ContactsFolderToScanStoreID = folder.storeId();
    test::FakeHost host;
    const std::unique_ptr<mailstore::Application> app = store.MakeApplication();
    QString error;
    try {
      CreateContactsThumb(session_, host, *app);
    } catch (const Error& e) {
      error = e.message();
    }
    if (c.fails) {
      EXPECT_EQ(error,
                QStringLiteral("No thumbnail was written: all %1 card images failed. The first failure: "
                               "no card today")
                    .arg(c.contacts))
          << c.what;
    } else {
      EXPECT_EQ(error, QString()) << c.what;
    }
  }
}

TEST_F(ContactsTest, SubfoldersAreReadOnlyWhenAskedAndOnlyOneLevelDeep) {
  MemoryFolder& family = contacts_.AddFolder(QStringLiteral("Family"));
  MemoryFolder& cousins = family.AddFolder(QStringLiteral("Cousins"));
  MemoryFolder& work = contacts_.AddFolder(QStringLiteral("Work"));
  contacts_.AddContact(Contact(QStringLiteral("Top"), {QStringLiteral("top@x")}));
  family.AddContact(Contact(QStringLiteral("Mum"), {QStringLiteral("mum@x")}));
  cousins.AddContact(Contact(QStringLiteral("Cousin"), {QStringLiteral("cousin@x")}));
  work.AddContact(Contact(QStringLiteral("Boss"), {QStringLiteral("boss@x")}));
  Run();
  EXPECT_EQ(ThumbFiles(), QStringList{QStringLiteral("top@x.bmp")});
  session_.config.ContactsSubFolders = true;
  host_.events.clear();
  Run();
  EXPECT_EQ(ThumbFiles(), (QStringList{QStringLiteral("boss@x.bmp"), QStringLiteral("mum@x.bmp"),
                                       QStringLiteral("top@x.bmp")}));
  EXPECT_EQ(host_.allLogLines().filter(QStringLiteral("Start scanning")),
            (QStringList{QStringLiteral("Start scanning [People]"), QStringLiteral("Start scanning [Family]"),
                         QStringLiteral("Start scanning [Work]")}));
}

// Running twice rewrites each file with the same picture; the last contact with an address wins.
TEST_F(ContactsTest, SecondRunRewritesTheSameFilesAndLastContactWins) {
  const MemoryContact last = Contact(QStringLiteral("New"), {QStringLiteral("shared@x")}, 90);
  contacts_.AddContact(Contact(QStringLiteral("Old"), {QStringLiteral("shared@x")}, 1));
  contacts_.AddContact(last);
  Run();
  const QImage first(Thumb(QStringLiteral("shared@x")), "BMP");
  EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), ExpectedThumb(last));
  Run();
  EXPECT_EQ(QImage(Thumb(QStringLiteral("shared@x")), "BMP"), first);
}

TEST_F(ContactsTest, FailedLookupEndsTheRunButLogsOffAndClearsBusy) {
  for (const QString& id : {QString(), QStringLiteral("Contacts/Gone")}) {
    session_.config.ContactsFolderToScanEntryID = id;
    const int logoffs = store_.logoffCount();
    EXPECT_THROW(Run(), Error);
    EXPECT_EQ(store_.logoffCount(), logoffs + 1);
    EXPECT_FALSE(session_.busy);
  }
  session_.config.ContactsFolderToScanEntryID = contacts_.entryId();
  contacts_.AddContact(Contact(QStringLiteral("A"), {QStringLiteral("a@x")}));
  store_.FailOn(QStringLiteral("ItemCollection.Item"), QStringLiteral("store went away"));
  EXPECT_THROW(Run(), Error);
  EXPECT_EQ(host_.suspendDepth, 0);
  EXPECT_TRUE(host_.events.contains(QStringLiteral("resume")));
}

// The list is focused on its first row at the end only when the table has rows.
TEST_F(ContactsTest, FocusesTheFirstRowOnlyWhenThereIsOne) {
  Run();
  EXPECT_FALSE(host_.events.contains(QStringLiteral("focus")));
  session_.table.Insert(test::MakeRecord(0, 46000));
  Run();
  EXPECT_TRUE(host_.events.contains(QStringLiteral("focus")));
}

}  // namespace
}  // namespace feedwell
