#include "collection/StoreProfile.h"

#include <QDir>
#include <QFileInfo>

#include "mailstore/LocalStore.h"
#include "settings/Settings.h"

namespace feedwell {
namespace {

// The roots the profile names, else the home's Mail and Contacts folders where they exist.
QStringList ProfileRoots(const Home& home) {
  QStringList roots;
  for (const ProfileStore& store : SettingsFile(home.GetSettingsFileName()).ReadStores())
    roots.append(store.location);
  if (roots.isEmpty()) {
    for (const QString& name : {QStringLiteral("Mail"), QStringLiteral("Contacts")}) {
      if (QFileInfo(home.Path(name)).isDir()) roots.append(name);
    }
  }
  return roots;
}

// A relative root lies below the home. The store id is the root relative to the home when it is
// inside it, so that a home keeps its folder choices when moved or copied.
mailstore::StoreRoot ResolveRoot(const QDir& homeDir, const QString& named) {
  const QString path = QDir::cleanPath(homeDir.absoluteFilePath(named));
  const QString relative = QDir::cleanPath(homeDir.relativeFilePath(path));
  const bool inside = relative != QLatin1String("..") && !relative.startsWith(QLatin1String("../")) &&
                      !QDir::isAbsolutePath(relative);
  return {path, inside ? relative : path};
}

// The index of mbox files lives beside the table: <home>/<name>.mboxindex.
QString MboxIndexFile(const Home& home) {
  const QFileInfo table(home.GetDataFileName());
  return table.dir().filePath(table.completeBaseName() + QStringLiteral(".mboxindex"));
}

// Reads the profile each time a namespace is asked for, so that a changed profile counts from the
// next run on; nothing is read before the first operation.
class ProfileApplication : public mailstore::Application {
 public:
  explicit ProfileApplication(Home home) : home_(std::move(home)) {}

  std::unique_ptr<mailstore::Namespace> GetNamespace(const QString& type) override {
    const QDir homeDir(QDir(home_.dir()).absolutePath());
    std::vector<mailstore::StoreRoot> roots;
    for (const QString& named : ProfileRoots(home_)) roots.push_back(ResolveRoot(homeDir, named));
    store_ = mailstore::MakeLocalStore(std::move(roots), {MboxIndexFile(home_)});
    return store_->GetNamespace(type);
  }

 private:
  Home home_;
  std::unique_ptr<mailstore::Application> store_;
};

}  // namespace

std::unique_ptr<mailstore::Application> OpenProfileStore(const Home& home) {
  return std::make_unique<ProfileApplication>(home);
}

}  // namespace feedwell
