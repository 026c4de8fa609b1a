// Finding the local stores of a machine: Maildir and vCard places under a (made-up) user home, and
// which of them a profile still lacks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "collection/StoreSuggestions.h"
#include "mailstore/DetectedStores.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using mailstore::DetectedStore;
using mailstore::StoreKind;

// A user home in a QTemporaryDir that is removed together with the object. Roots points the
// detection at this home instead of the real one.
class FakeUserHome {
 public:
  QString Path(const QString& relative) const { return dir_.path() + u'/' + relative; }
  void Maildir(const QString& relative) const {
    // Makes the three folders cur, new and tmp below the place. mkpath also makes every missing
    // parent.
    for (const char* part : {"cur", "new", "tmp"}) QDir().mkpath(Path(relative) + u'/' + QLatin1String(part));
  }
  void File(const QString& relative, const QByteArray& bytes = "BEGIN:VCARD\r\nEND:VCARD\r\n") const {
    // The parent folders are made first, because opening the file for writing does not create
    // them.
    QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
    QFile file(Path(relative));
    // In a void helper an ASSERT failure returns only from this function; the test itself goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  void Folder(const QString& relative) const { QDir().mkpath(Path(relative)); }
  mailstore::DetectionRoots Roots() const { return mailstore::DetectionRoots::ForHome(dir_.path()); }

 private:
  QTemporaryDir dir_;
};

// "path relative to the home: label", mail and contacts marked, in the order found.
QStringList Described(const std::vector<DetectedStore>& stores, const FakeUserHome& home) {
  QStringList lines;
  for (const DetectedStore& store : stores) {
    // Paths are shown relative to the fake home, so the expected lines do not depend on the
    // temporary folder's name.
    lines << QStringLiteral("%1 %2: %3")
                 .arg(store.kind == StoreKind::Mail ? QStringLiteral("mail") : QStringLiteral("contacts"),
                      QDir(home.Path(QString())).relativeFilePath(store.path), store.label);
  }
  return lines;
}

TEST(StoreDetection, FindsTheMaildirAndVCardPlacesThatHoldSomething) {
  FakeUserHome home;
  home.Maildir(QStringLiteral("Maildir"));
  home.Maildir(QStringLiteral("Maildir/.Sent"));
  home.Folder(QStringLiteral("Mail/drafts"));  // nothing in it: not offered
  home.Maildir(QStringLiteral(".mail/work/INBOX"));
  home.Maildir(QStringLiteral(".mail/home/Archive/2024"));  // two folders down
  home.Folder(QStringLiteral(".mail/empty"));
  home.Maildir(QStringLiteral(".local/share/evolution/mail/local"));
  home.Maildir(QStringLiteral(".local/share/local-mail/inbox"));
  home.File(QStringLiteral(".contacts/alice.vcf"));
  home.File(QStringLiteral(".local/share/contacts/family/bob.VCF"));
  home.File(QStringLiteral("sync/cards/personal/carol.vcf"));
  home.File(QStringLiteral("sync/calendar/work/meeting.ics"));
  // Only contacts_local is a filesystem storage of .vcf files, so sync/cards is the only place
  // offered from this config. The calendar storage has another extension, the carddav storage has
  // another type, and the path in the pair section belongs to no storage.
  home.File(QStringLiteral(".config/vdirsyncer/config"),
            "[general]\n"
            "status_path = \"~/.vdirsyncer/status/\"\n"
            "[pair contacts]\n"
            "a = \"contacts_local\"\n"
            "path = \"~/not-a-storage\"\n"
            "[storage contacts_local]\n"
            "type = \"filesystem\"\n"
            "path = \"~/sync/cards/\"\n"
            "fileext = \".vcf\"\n"
            "[storage calendar_local]\n"
            "type = \"filesystem\"\n"
            "path = \"~/sync/calendar\"\n"
            "fileext = \".ics\"\n"
            "[storage contacts_remote]\n"
            "type = \"carddav\"\n"
            "path = \"~/.contacts\"\n"
            "fileext = \".vcf\"\n");

  // Mail places come before contacts. Below .mail each account folder is offered once, named by
  // the account and not by the folder that holds the messages; here home comes before work.
  // Maildir/.Sent is not listed on its own, and the folders with nothing in them are left out. The
  // uppercase .VCF file still counts as a vCard.
  EXPECT_EQ(Described(mailstore::DetectMaildirAndVCardStores(home.Roots()), home),
            (QStringList{
                QStringLiteral("mail Maildir: Maildir"),
                QStringLiteral("mail .mail/home: Mail sync folder"),
                QStringLiteral("mail .mail/work: Mail sync folder"),
                QStringLiteral("mail .local/share/evolution/mail/local: Evolution's local mail"),
                QStringLiteral("mail .local/share/local-mail: KMail's local mail"),
                QStringLiteral("contacts .contacts: vCard contacts"),
                QStringLiteral("contacts .local/share/contacts: vCard contacts"),
                QStringLiteral("contacts sync/cards: vdirsyncer's \"contacts_local\" contacts"),
            }));
}

TEST(StoreDetection, OffersEachFolderOnceAndTheSyncFolderWholeWhenItIsAMaildir) {
  FakeUserHome home;
  home.Maildir(QStringLiteral("Maildir"));
  // Mail is a symbolic link to Maildir, so both places name one folder, which is offered only
  // once.
  ASSERT_TRUE(QFile::link(home.Path(QStringLiteral("Maildir")), home.Path(QStringLiteral("Mail"))));
  home.Maildir(QStringLiteral(".mail"));
  home.Maildir(QStringLiteral(".mail/.Sent"));  // a Maildir++ folder of it, not an account
  // .mail is itself a Maildir, so it is offered whole with the Maildir label, and its .Sent is not
  // taken for a sync account.
  EXPECT_EQ(Described(mailstore::DetectMaildirAndVCardStores(home.Roots()), home),
            (QStringList{QStringLiteral("mail Maildir: Maildir"), QStringLiteral("mail .mail: Maildir")}));
}

// The look below a place is bounded: a place with many empty folders costs a few hundred visits, and
// mail hidden beyond them is not found (the user can still add the folder by hand).
TEST(StoreDetection, LooksAtABoundedNumberOfFoldersPerPlace) {
  FakeUserHome home;
  // 300 folders a000 to a299 under Mail, each with an empty b below. They use up the visits
  // allowed for that place before the Maildir in z-last is reached.
  for (int i = 0; i < 300; ++i) home.Folder(QStringLiteral("Mail/a%1/b").arg(i, 3, 10, QLatin1Char('0')));
  home.Maildir(QStringLiteral("Mail/z-last/inbox"));
  // This Maildir lies more levels down than the look goes, so it is not found either.
  home.Maildir(QStringLiteral("Maildir/deep/er/than/two"));
  EXPECT_TRUE(mailstore::DetectMaildirAndVCardStores(home.Roots()).empty());
}

TEST(StoreSuggestions, LeaveOutWhatTheProfileNamesAndKeepTheFindersOrder) {
  FakeUserHome user;
  user.Maildir(QStringLiteral("Maildir"));
  user.File(QStringLiteral(".contacts/a.vcf"));
  test::TempHome home;
  home.WriteFile(QStringLiteral("Mail/cur/.keep"), {});
  // The trailing slash still matches the detected Maildir, which is therefore left out. The
  // non-local URL matches no detected folder.
  const QVector<ProfileStore> profile = {ProfileStore::At(user.Path(QStringLiteral("Maildir/"))),
                                         ProfileStore::At(QStringLiteral("imaps://me@example.org"))};
  // A second finder. It reports a folder under the feedwell home and repeats the first finder's
  // contacts folder with another label.
  const StoreFinder homeMail = [&](const mailstore::DetectionRoots&) {
    return std::vector<DetectedStore>{
        {home.Path(QStringLiteral("Mail")), StoreKind::Mail, QStringLiteral("x")},
        {user.Path(QStringLiteral(".contacts")), StoreKind::Contacts, QStringLiteral("again")}};
  };
  const std::vector<DetectedStore> suggested = SuggestLocalStores(
      home.home(), user.Roots(), profile, {mailstore::DetectMaildirAndVCardStores, homeMail});
  // Two stores are left. The real finder's Maildir is named by the profile. The repeated contacts
  // folder keeps the first finder's label and its place in the order.
  ASSERT_EQ(suggested.size(), 2u);
  EXPECT_EQ(suggested[0].path, user.Path(QStringLiteral(".contacts")));
  EXPECT_EQ(suggested[0].label, QStringLiteral("vCard contacts"));
  EXPECT_EQ(suggested[1].path, home.Path(QStringLiteral("Mail")));

  // A folder the profile names relative to the home is the same folder.
  const QVector<ProfileStore> relative = {ProfileStore::At(QStringLiteral("Mail"))};
  // With only the second finder, the relative name removes the home's Mail, which leaves just the
  // contacts folder.
  EXPECT_TRUE(SuggestLocalStores(home.home(), user.Roots(), relative, {homeMail}).size() == 1);
}

// By default a first run offers every kind of local store the machine has, Maildir places first.
TEST(StoreSuggestions, OfferThunderbirdProfilesAndMboxFoldersBesideMaildirs) {
  FakeUserHome user;
  user.Maildir(QStringLiteral("Maildir"));
  user.File(QStringLiteral(".thunderbird/abcd.default-release/prefs.js"), "// prefs\n");
  user.Folder(QStringLiteral(".thunderbird/abcd.default-release/Mail/Local Folders"));
  user.File(QStringLiteral(".thunderbird/profiles.ini"),
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n");
  user.File(QStringLiteral("mail/inbox"), "From a Fri Mar  1 10:00:00 2024\nSubject: x\n\nText.\n");
  test::TempHome home;
  // No finder list is passed, so the default finders run. They offer the Maildir first, then the
  // Thunderbird profile under the Name from profiles.ini, then the mail folder, whose file starts
  // with a From line as mbox does. The mbox label carries the folder's absolute path.
  EXPECT_EQ(
      Described(SuggestLocalStores(home.home(), user.Roots(), {}), user),
      (QStringList{
          QStringLiteral("mail Maildir: Maildir"),
          QStringLiteral("mail .thunderbird/abcd.default-release: Thunderbird profile \"default-release\""),
          QStringLiteral("mail mail: mbox folders in %1").arg(user.Path(QStringLiteral("mail"))),
      }));
}

}  // namespace
}  // namespace feedwell
