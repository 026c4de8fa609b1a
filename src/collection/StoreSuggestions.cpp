/*
 * Offers local mail stores that the profile does not yet name. Each finder's results are compared
 * by canonical folder against the profile's local folders and against earlier suggestions. Online
 * accounts are ignored.
 */
#include "collection/StoreSuggestions.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "collection/StoreProfile.h"
#include "mailstore/StoreDetection.h"

namespace feedwell {
namespace {

// The same folder however it is written: through symbolic links, with "..", relative to the home.
QString SameFolderKey(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist; the cleaned path stands in.
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

const std::vector<StoreFinder>& LocalStoreFinders() {
  static const std::vector<StoreFinder> finders{mailstore::DetectMaildirAndVCardStores,
                                                mailstore::DetectMboxAndThunderbirdStores};
  return finders;
}

std::vector<mailstore::DetectedStore> SuggestLocalStores(const Home& home,
                                                         const mailstore::DetectionRoots& roots,
                                                         const QVector<ProfileStore>& profile,
                                                         const std::vector<StoreFinder>& finders) {
  QSet<QString> named;
  const QDir homeDir(home.dir());
  for (const ProfileStore& store : profile) {
    // The profile's folders are entered first, so finders never suggest them again.
    if (!IsOnlineAccount(store)) named.insert(SameFolderKey(homeDir.absoluteFilePath(store.location)));
  }
  std::vector<mailstore::DetectedStore> suggestions;
  for (const StoreFinder& finder : finders) {
    for (mailstore::DetectedStore& store : finder(roots)) {
      const QString key = SameFolderKey(store.path);
      if (named.contains(key)) continue;
      // Recording each kept folder means a later finder reporting the same folder is dropped, so
      // the first finder wins.
      named.insert(key);
      suggestions.push_back(std::move(store));
    }
  }
  return suggestions;
}

}  // namespace feedwell
