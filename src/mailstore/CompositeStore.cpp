/*
 * Joins several stores, each read by its own Application, into one Application. The application
 * only hands out CompositeNamespace objects, and these share the parts vector through a
 * shared_ptr. Each namespace makes the namespaces of its parts on first use and caches them.
 * Folder collections are chained in part order with 1-based indices, and a folder id is routed to
 * the part whose store ids contain it.
 */
#include "mailstore/CompositeStore.h"

#include <optional>

#include "common/Error.h"

namespace feedwell::mailstore {
namespace {

using Parts = std::shared_ptr<std::vector<StorePart>>;

class CompositeFolders : public FolderCollection {
 public:
  explicit CompositeFolders(std::vector<std::unique_ptr<FolderCollection>> collections)
      : collections_(std::move(collections)) {}

  int Count() override {
    int count = 0;
    for (const auto& collection : collections_) count += collection->Count();
    return count;
  }

  // Indices are 1-based and run on from one part to the next. With parts holding 3 and 2 folders,
  // index 4 fails 4 < 1 + 3 and passes 4 < 4 + 2, so it becomes item 4 − 4 + 1 = 1 of the second
  // part. Counts are asked again on every call.
  std::unique_ptr<Folder> Item(int index) override {
    int first = 1;
    for (const auto& collection : collections_) {
      const int count = collection->Count();
      if (index < first + count) return collection->Item(index - first + 1);
      first += count;
    }
    // After the loop `first - 1` is the total count, which is reported in the message.
    throw Error(QStringLiteral("there is no folder %1 (the collection holds %2)").arg(index).arg(first - 1));
  }

 private:
  std::vector<std::unique_ptr<FolderCollection>> collections_;
};

class CompositeNamespace : public Namespace {
 public:
  CompositeNamespace(Parts parts, const QString& type) : parts_(std::move(parts)), type_(type) {
    namespaces_.resize(parts_->size());
  }

  void Logon(const QString& profile, const QString& password, bool showDialog, bool newSession) override {
    // Part() makes each part's namespace here, so Logon reaches every part.
    for (size_t i = 0; i < parts_->size(); ++i) Part(i).Logon(profile, password, showDialog, newSession);
  }

  // Every part is logged off; the first failure is reported after all of them.
  void Logoff() override {
    std::optional<QString> failure;
    for (size_t i = 0; i < parts_->size(); ++i) {
      try {
        Part(i).Logoff();
      } catch (const Error& error) {
        // Only the first failure's message is kept; the loop goes on so every part still gets its
        // Logoff.
        if (!failure) failure = error.message();
      }
    }
    if (failure) throw Error(*failure);
  }

  std::unique_ptr<FolderCollection> Folders() override {
    std::vector<std::unique_ptr<FolderCollection>> collections;
    for (size_t i = 0; i < parts_->size(); ++i) collections.push_back(Part(i).Folders());
    return std::make_unique<CompositeFolders>(std::move(collections));
  }

  std::unique_ptr<Folder> GetFolderFromID(const QString& entryId, const QString& storeId) override {
    // Every part is tried with exact case first, so a part whose id matches exactly wins over an
    // earlier part that matches only when case is ignored.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
      for (size_t i = 0; i < parts_->size(); ++i) {
        if ((*parts_)[i].storeIds.contains(storeId, sensitivity))
          return Part(i).GetFolderFromID(entryId, storeId);
      }
    }
    throw Error(QStringLiteral("no folder matches entry id \"%1\" in store \"%2\"").arg(entryId, storeId));
  }

 private:
  Namespace& Part(size_t index) {
    // A part's namespace is made on first use and kept for the life of this namespace.
    if (!namespaces_[index]) namespaces_[index] = (*parts_)[index].application->GetNamespace(type_);
    return *namespaces_[index];
  }

  Parts parts_;
  QString type_;
  std::vector<std::unique_ptr<Namespace>> namespaces_;
};

class CompositeApplication : public Application {
 public:
  explicit CompositeApplication(Parts parts) : parts_(std::move(parts)) {}

  std::unique_ptr<Namespace> GetNamespace(const QString& type) override {
    // Only "MAPI" is accepted, in any letter case.
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
      throw Error(QStringLiteral("the mail store knows no namespace \"%1\"").arg(type));
    return std::make_unique<CompositeNamespace>(parts_, type);
  }

 private:
  Parts parts_;
};

}  // namespace

std::unique_ptr<Application> MakeCompositeStore(std::vector<StorePart> parts) {
  // The parts move into shared storage so that every namespace handed out keeps them alive.
  return std::make_unique<CompositeApplication>(std::make_shared<std::vector<StorePart>>(std::move(parts)));
}

}  // namespace feedwell::mailstore
