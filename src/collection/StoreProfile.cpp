/*
 * Turns the profile's store entries into one mail store. Each entry becomes one part of a
 * composite store: an IMAP store keyed by its account URL, or a local store keyed by its root's
 * id, with OAuth settings gathered per account URL. ProfileApplication puts this off until a
 * namespace is asked for, and rebuilds it from the profile on every request. CheckedStoreRoot
 * tests a folder the user names and gives its store id. FindOnlineAccount picks one account entry
 * by name.
 */
#include "collection/StoreProfile.h"

#include <QDir>
#include <QFileInfo>

#include "common/Error.h"
#include "mailstore/CompositeStore.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MaildirLayout.h"
#include "mailstore/imap/ImapStore.h"
#include "mailstore/imap/Passwords.h"

namespace feedwell {
namespace {

// A relative root lies below the home. The store id is the root relative to the home when it is
// inside it, so that a home keeps its folder choices when moved or copied.
mailstore::StoreRoot ResolveRoot(const QDir& homeDir, const QString& named) {
  const QString path = QDir::cleanPath(homeDir.absoluteFilePath(named));
  const QString relative = QDir::cleanPath(homeDir.relativeFilePath(path));
  // Example with home /h: "Mail" gives path /h/Mail, relative "Mail", so the id is "Mail".
  // "/other/Mail" gives relative "../other/Mail", so the id is the absolute path.
  const bool inside = relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../")) &&
                      !QDir::isAbsolutePath(relative);
  return {path, inside ? relative : path};
}

// The index of mbox files lives beside the table: <home>/<name>.mboxindex.
QString MboxIndexFile(const Home& home) {
  const QFileInfo table(home.GetDataFileName());
  // completeBaseName drops only the last suffix: a table file /h/feed.v2.dat gives
  // /h/feed.v2.mboxindex.
  return table.dir().filePath(table.completeBaseName() + QStringLiteral(".mboxindex"));
}

mailstore::oauth::OAuthSettings OAuthSettingsOf(const ProfileStore& store) {
  return {store.oauthProvider,         store.oauthClientId, store.oauthClientSecret,
          store.oauthAuthorizationUrl, store.oauthTokenUrl, store.oauthScope};
}

// Reads the profile each time a namespace is asked for, so that a changed profile counts from the
// next run on; nothing is read before the first operation.
class ProfileApplication : public mailstore::Application {
 public:
  explicit ProfileApplication(Home home) : home_(std::move(home)) {}

  std::unique_ptr<mailstore::Namespace> GetNamespace(const QString& type) override {
    // The stores are held in store_ so they outlive this call; the next call replaces them with
    // freshly read ones.
    store_ = OpenStores(home_, ProfileStores(home_));
    return store_->GetNamespace(type);
  }

 private:
  Home home_;
  std::unique_ptr<mailstore::Application> store_;
};

}  // namespace

mailstore::StoreRoot CheckedStoreRoot(const Home& home, const QString& folder) {
  const QFileInfo info(folder);
  const QString path = QDir::cleanPath(info.absoluteFilePath());
  // The checks run in order (exists, kind, readable, content), so the error names the first one
  // that fails.
  if (!info.exists()) throw Error(QStringLiteral("The store folder \"%1\" does not exist.").arg(path));
  const bool storeFile = info.isFile() && mailstore::IsStoreFile(path);
  if (!info.isDir() && !storeFile)
    throw Error(
        QStringLiteral("\"%1\" is not a folder, an mbox file or a .vcf file, so it cannot be a mail store.")
            .arg(path));
  // A folder also needs execute permission to be entered and listed; a store file only needs to be
  // readable.
  if (!info.isReadable() || (!storeFile && !info.isExecutable()))
    throw Error(QStringLiteral("The store folder \"%1\" cannot be read.").arg(path));

  const QDir dir(path);
  const bool isMaildir = mailstore::IsMaildirFolder(path);
  const bool hasContacts = !dir.entryList({QStringLiteral("*.vcf")}, QDir::Files).isEmpty();
  // A folder passes if any one of these holds: it is a Maildir, it has a .vcf file at its top
  // level, or it has a subfolder that ListSubfolders finds.
  if (!storeFile && !isMaildir && !hasContacts &&
      mailstore::ListSubfolders(mailstore::RootFolder(path)).empty()) {
    throw Error(
        QStringLiteral("\"%1\" is not a mail store: it holds no Maildir folder (cur/ or new/), no mbox "
                       "file and no .vcf contacts.")
            .arg(path));
  }

  const QString homeDir = QDir(home.dir()).absolutePath();
  const QString canonicalHome = QFileInfo(homeDir).canonicalFilePath();
  const QString canonical = info.canonicalFilePath();
  QString storeId = path;
  // Canonical paths see through symbolic links: with home /h linked to /data/h, folder /h/Mail
  // becomes /data/h/Mail and gets the id "Mail". The added '/' keeps /data/hx from counting as
  // inside /data/h. When the home cannot be resolved, canonicalHome is empty and the id stays
  // absolute.
  if (!canonicalHome.isEmpty() && canonical.startsWith(canonicalHome + u'/'))
    storeId = QDir(canonicalHome).relativeFilePath(canonical);
  return {path, storeId};
}

bool IsOnlineAccount(const ProfileStore& store) {
  return mailstore::imap::IsImapUrl(store.location);
}

mailstore::imap::ImapAccount AccountOf(const ProfileStore& store) {
  mailstore::imap::ImapAccount account = mailstore::imap::ParseImapAccount(store.location);
  account.passwordCommand = store.passwordCommand;
  account.caFile = store.caFile;
  // The sign-in method parsed from the address is replaced only when the entry names one.
  if (!store.signIn.isEmpty()) account.signInMethod = store.signIn;
  return account;
}

mailstore::oauth::OAuthOptions OAuthOptionsOf(const Home& home, const QVector<ProfileStore>& stores) {
  mailstore::oauth::OAuthOptions options;
  QHash<QString, mailstore::oauth::OAuthSettings> byAccount;
  for (const ProfileStore& store : stores) {
    // Keyed by account URL; when two entries share a URL, the later one's settings win.
    if (IsOnlineAccount(store)) byAccount.insert(AccountOf(store).url, OAuthSettingsOf(store));
  }
  options.settings = [byAccount](const mailstore::imap::ImapAccount& account) {
    // An account whose URL is not among the entries gets default-constructed settings.
    return byAccount.value(account.url);
  };
  options.tokens.folder = home.dir();
  return options;
}

QVector<ProfileStore> ProfileStores(const Home& home) {
  QVector<ProfileStore> stores = SettingsFile(home.GetSettingsFileName()).ReadStores();
  // The fallback applies only when the settings file lists no store: Mail, then Contacts, each
  // only if it is a folder.
  if (stores.isEmpty()) {
    for (const QString& name : {QStringLiteral("Mail"), QStringLiteral("Contacts")}) {
      if (QFileInfo(home.Path(name)).isDir()) stores.append(ProfileStore::At(name));
    }
  }
  return stores;
}

std::unique_ptr<mailstore::Application> OpenStores(const Home& home, const QVector<ProfileStore>& stores) {
  const QDir homeDir(QDir(home.dir()).absolutePath());
  const mailstore::oauth::OAuthOptions oauth = OAuthOptionsOf(home, stores);
  std::vector<mailstore::StorePart> parts;
  for (const ProfileStore& store : stores) {
    if (IsOnlineAccount(store)) {
      mailstore::imap::ImapAccount account = AccountOf(store);
      const QString storeId = account.url;
      mailstore::imap::ImapStoreOptions options;
      // Beside the table, never in Data/: the cache holds mail, and Data/ is what gets published.
      options.cacheDir = home.dir();
      options.signIn = mailstore::oauth::MakeSignInSelection(oauth, mailstore::imap::LookUpPassword);
      parts.push_back({{storeId}, mailstore::imap::MakeImapStore({std::move(account)}, std::move(options))});
    } else {
      mailstore::StoreRoot root = ResolveRoot(homeDir, store.location);
      // The id is copied before root is moved into the local store below.
      const QString storeId = root.storeId;
      parts.push_back({{storeId},
                       mailstore::MakeLocalStore(std::vector<mailstore::StoreRoot>{std::move(root)},
                                                 {MboxIndexFile(home)})});
    }
  }
  return mailstore::MakeCompositeStore(std::move(parts));
}

std::unique_ptr<mailstore::Application> OpenProfileStore(const Home& home) {
  return std::make_unique<ProfileApplication>(home);
}

ProfileStore FindOnlineAccount(const QVector<ProfileStore>& stores, const QString& name) {
  QVector<ProfileStore> found;
  QStringList names;
  for (const ProfileStore& store : stores) {
    if (!IsOnlineAccount(store)) continue;
    const mailstore::imap::ImapAccount account = AccountOf(store);
    // Every online account's name is collected, not only the matches, so the error can list them
    // all.
    names << account.StoreName();
    // Name and URL match in any letter case; the location must match exactly.
    if (account.StoreName().compare(name, Qt::CaseInsensitive) == 0 ||
        account.url.compare(name, Qt::CaseInsensitive) == 0 || store.location == name)
      found.append(store);
  }
  if (found.size() == 1) return found.first();
  // Reached only when the match was not unique: with no online account at all, the hint to add one
  // replaces the list.
  if (names.isEmpty()) {
    throw Error(
        QStringLiteral("The profile has no online account. Add one with: feedwell configure --store "
                       "imaps://USER@HOST"));
  }
  throw Error(QStringLiteral("%1 online account \"%2\" in the profile; its accounts are: %3")
                  .arg(found.isEmpty() ? QStringLiteral("No") : QStringLiteral("More than one"), name,
                       names.join(QStringLiteral(", "))));
}

}  // namespace feedwell
