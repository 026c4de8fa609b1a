/*
 * Builds the local mail store's object tree. Application gives a Namespace, which gives the top
 * folder of each root, and each Folder gives its subfolders and its items. One StoreState, made by
 * MakeLocalStore and shared read-only by every object through State, holds the roots and the mbox
 * index. Folders are listed and items read only when asked for, and each folder carries the store
 * id of the root it came from.
 */
#include "mailstore/LocalStore.h"

#include <QStringList>

#include "common/Error.h"
#include "mailstore/LocalItems.h"
#include "mailstore/MaildirLayout.h"
#include "mailstore/MboxItems.h"

namespace feedwell::mailstore {
namespace {

// What every object of one store shares.
struct StoreState {
  std::vector<StoreRoot> roots;
  // One index serves every mbox folder of every root.
  std::shared_ptr<mbox::MboxIndex> mboxIndex;
};
using State = std::shared_ptr<const StoreState>;

class LocalFolder : public Folder {
 public:
  LocalFolder(FolderLocation location, QString storeId, State state)
      : location_(std::move(location)), storeId_(std::move(storeId)), state_(std::move(state)) {}

  QString Name() override { return location_.name; }
  QString EntryID() override { return location_.entryId; }
  QString StoreID() override { return storeId_; }
  std::unique_ptr<FolderCollection> Folders() override;
  std::unique_ptr<ItemCollection> Items() override {
    // An implicit mbox folder goes to the local listing, which returns no items for implicit
    // folders.
    if (location_.kind == FolderKind::Mbox && !location_.implicit)
      return MakeMboxItemCollection(location_, state_->mboxIndex);
    // Every call lists the folder again, so a new collection sees files added since the last one.
    return MakeLocalItemCollection(ListFolderItems(location_));
  }

 private:
  FolderLocation location_;
  QString storeId_;
  State state_;
};

class LocalFolderCollection : public FolderCollection {
 public:
  // storeIds runs parallel to folders, position for position, so Item reads both at the same
  // index.
  LocalFolderCollection(std::vector<FolderLocation> folders, std::vector<QString> storeIds, State state)
      : folders_(std::move(folders)), storeIds_(std::move(storeIds)), state_(std::move(state)) {}

  int Count() override { return static_cast<int>(folders_.size()); }
  std::unique_ptr<Folder> Item(int index) override {
    if (index < 1 || index > Count())
      throw Error(QStringLiteral("there is no folder %1 (the collection holds %2)").arg(index).arg(Count()));
    const auto at = static_cast<size_t>(index - 1);
    return std::make_unique<LocalFolder>(folders_[at], storeIds_[at], state_);
  }

 private:
  std::vector<FolderLocation> folders_;
  std::vector<QString> storeIds_;
  State state_;
};

std::unique_ptr<FolderCollection> LocalFolder::Folders() {
  std::vector<FolderLocation> children = ListSubfolders(location_);
  // Every subfolder belongs to the store of its parent.
  std::vector<QString> storeIds(children.size(), storeId_);
  return std::make_unique<LocalFolderCollection>(std::move(children), std::move(storeIds), state_);
}

class LocalNamespace : public Namespace {
 public:
  explicit LocalNamespace(State state) : state_(std::move(state)) {}

  // The local store needs no session: the folders are read when asked for.
  void Logon(const QString&, const QString&, bool, bool) override {}
  void Logoff() override {}

  std::unique_ptr<FolderCollection> Folders() override {
    std::vector<FolderLocation> tops;
    std::vector<QString> storeIds;
    for (const StoreRoot& root : state_->roots) {
      tops.push_back(RootFolder(root.path));
      storeIds.push_back(root.storeId);
    }
    return std::make_unique<LocalFolderCollection>(std::move(tops), std::move(storeIds), state_);
  }

  std::unique_ptr<Folder> GetFolderFromID(const QString& entryId, const QString& storeId) override {
    // An unknown store id and an entry id that resolves to no folder both end in the same error.
    if (const StoreRoot* root = FindRoot(storeId)) {
      if (auto location = ResolveFolder(root->path, entryId))
        return std::make_unique<LocalFolder>(std::move(*location), root->storeId, state_);
    }
    throw Error(QStringLiteral("no folder matches entry id \"%1\" in store \"%2\"").arg(entryId, storeId));
  }

 private:
  // The same store id, else one that differs only in letter case.
  const StoreRoot* FindRoot(const QString& storeId) const {
    for (const StoreRoot& root : state_->roots) {
      // Exact matches are tried first, so of two ids that differ only in case, the exact one wins;
      // otherwise the first root in order that matches without regard to case is used.
      if (root.storeId == storeId) return &root;
    }
    for (const StoreRoot& root : state_->roots) {
      if (root.storeId.compare(storeId, Qt::CaseInsensitive) == 0) return &root;
    }
    return nullptr;
  }

  State state_;
};

class LocalApplication : public Application {
 public:
  explicit LocalApplication(State state) : state_(std::move(state)) {}
  std::unique_ptr<Namespace> GetNamespace(const QString& type) override {
    // The type is compared without regard to case, so "mapi" is accepted too.
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
      throw Error(QStringLiteral("the mail store knows no namespace \"%1\"").arg(type));
    return std::make_unique<LocalNamespace>(state_);
  }

 private:
  State state_;
};

}  // namespace

std::unique_ptr<Application> MakeLocalStore(std::vector<StoreRoot> roots, LocalStoreOptions options) {
  auto state = std::make_shared<StoreState>();
  state->roots = std::move(roots);
  state->mboxIndex = std::make_shared<mbox::MboxIndex>(options.mboxIndexFile);
  return std::make_unique<LocalApplication>(std::move(state));
}

std::unique_ptr<Application> MakeLocalStore(const QStringList& rootPaths, LocalStoreOptions options) {
  std::vector<StoreRoot> roots;
  // Each path serves as its own store id.
  for (const QString& path : rootPaths) roots.push_back({path, path});
  return MakeLocalStore(std::move(roots), std::move(options));
}

}  // namespace feedwell::mailstore
