/*
 * Presents a listed folder's entries as store items. LocalItemCollection keeps a permutation of
 * entry indexes that Sort reorders by modification time, and Item hands out a LocalStoreItem for a
 * 1-based position. Every item shares the FolderItems with the collection and resolves its entry
 * only when a property is asked for, raising Error with its position and folder name when the
 * entry is unreadable or of the wrong kind. Message content is parsed on the first content
 * property and kept, and so is a read failure.
 */
#include <algorithm>
#include <optional>

#include "common/Error.h"
#include "mailstore/CardImage.h"
#include "mailstore/FileNames.h"
#include "mailstore/LocalItems.h"
#include "mailstore/MaildirMessage.h"

namespace feedwell::mailstore {
namespace {

using Kind = ItemEntry::Kind;

// Nanoseconds become milliseconds by integer division, so the sub-millisecond part is dropped:
// 5,999,999 ns gives 5 ms.
DateTime ToDateTime(qint64 mtimeNs) {
  return FromQDateTime(QDateTime::fromMSecsSinceEpoch(mtimeNs / 1000000, Qt::LocalTime));
}

class LocalStoreItem : public StoreItem {
 public:
  LocalStoreItem(std::shared_ptr<FolderItems> items, size_t index, int position)
      : items_(std::move(items)), index_(index), position_(position) {}

  DateTime SentOn() override {
    const MessageContent& content = Content();
    // A message without a Date header falls back to its file's modification time.
    return content.date ? FromQDateTime(*content.date) : ReceivedTime();
  }
  DateTime ReceivedTime() override { return ToDateTime(Message().mtimeNs); }
  QString HTMLBody() override { return Content().htmlBody; }
  QString SenderEmailAddress() override { return Content().sender; }
  // Built from the unique name, so the id stays the same when a flag change renames the file;
  // FileNameId keeps names that are not UTF-8 findable again.
  QString EntryID() override { return FileNameId(UniqueName(Message().fileName)); }
  QString Subject() override { return Content().subject; }
  QString MessageID() override { return Content().messageId; }

  QString FullName() override { return Card().name; }
  // value() gives an empty string when the card has fewer addresses than asked for.
  QString Email1Address() override { return Card().emails.value(0); }
  QString Email2Address() override { return Card().emails.value(1); }
  QString Email3Address() override { return Card().emails.value(2); }
  void SaveBusinessCardImage(const QString& path) override {
    const VCard& card = Card();
    SaveBitmapFile(RenderBusinessCard(card.name, card.emails.value(0), DecodePhoto(card.photo)), path);
  }
  QByteArray CardDigest() override {
    const VCard& card = Card();
    return CardDigestOf(card.name, card.emails.value(0), card.photo);
  }

 private:
  ItemEntry& Entry() { return items_->entries.at(index_); }

  // position_ is the 1-based place in the sorted collection, not the index into the entries.
  QString Describe() const { return QStringLiteral("item %1 of %2").arg(position_).arg(items_->folderName); }

  [[noreturn]] void Fail(const QString& reason) const {
    throw Error(QStringLiteral("%1 %2").arg(Describe(), reason));
  }

  ItemEntry& Message() {
    ItemEntry& entry = Entry();
    // Unreadable is checked first, so the reason found while listing is what the user sees.
    if (entry.kind == Kind::Unreadable) Fail(QStringLiteral("cannot be read: ") + entry.error);
    if (entry.kind != Kind::Message) Fail(QStringLiteral("is not a mail message"));
    return entry;
  }

  const VCard& Card() {
    ItemEntry& entry = Entry();
    if (entry.kind == Kind::Unreadable) Fail(QStringLiteral("cannot be read: ") + entry.error);
    if (entry.kind != Kind::Contact) Fail(QStringLiteral("is not a contact"));
    return items_->cards.at(static_cast<size_t>(entry.card));
  }

  QByteArray PathOf(const ItemEntry& entry) const {
    return items_->directory + '/' + entry.place + '/' + entry.fileName;
  }

  // A message whose flags changed was renamed within the Maildir: find it by its unique name.
  bool FindRenamed(ItemEntry& entry) {
    const QByteArray unique = UniqueName(entry.fileName);
    // cur is searched before new. A directory that cannot be read is skipped, and the search goes
    // on to the next one.
    for (const char* place : {"cur", "new"}) {
      const QByteArray dir = items_->directory + '/' + place;
      try {
        for (const DirectoryEntry& candidate : ReadDirectory(dir)) {
          if (!candidate.directory && UniqueName(candidate.name) == unique &&
              candidate.name != entry.fileName) {
            // The shared entry is updated, so later items made for this entry open the new path
            // straight away.
            entry.place = place;
            entry.fileName = candidate.name;
            return true;
          }
        }
      } catch (const Error&) {
      }
    }
    return false;
  }

  // The message is read once, on the first property that needs its content; a failure is kept too.
  const MessageContent& Content() {
    if (content_) return *content_;
    // A failure from an earlier attempt is raised again without touching the file.
    if (!readError_.isEmpty()) Fail(readError_);
    ItemEntry& entry = Message();
    try {
      try {
        content_ = ReadMessageFile(PathOf(entry));
      } catch (const FileMissing&) {
        // Only a missing file leads to the search for a renamed one. If none is found, the error
        // goes to the outer handler; a renamed file that is missing too ends up there as well.
        if (!FindRenamed(entry)) throw;
        content_ = ReadMessageFile(PathOf(entry));
      }
    } catch (const FileMissing&) {
      readError_ = QStringLiteral("cannot be read: its file %1 was removed from %2")
                       .arg(DisplayFileName(entry.fileName), DisplayFileName(items_->directory));
      Fail(readError_);
    } catch (const Error& error) {
      readError_ = QStringLiteral("cannot be read: ") + error.message();
      Fail(readError_);
    }
    return *content_;
  }

  std::shared_ptr<FolderItems> items_;
  size_t index_;
  int position_;
  // At most one of content_ and readError_ is ever set, and neither is cleared. Both belong to
  // this item object only, so each call to Item builds a new item that parses the file again.
  std::optional<MessageContent> content_;
  QString readError_;
};

class LocalItemCollection : public ItemCollection {
 public:
  explicit LocalItemCollection(std::shared_ptr<FolderItems> items) : items_(std::move(items)) {
    // The order starts as the listing order: new/, then cur/, then contacts.
    order_.resize(items_->entries.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  }

  void Sort(const QString& property, bool descending) override {
    if (property.compare(QLatin1String("ReceivedTime"), Qt::CaseInsensitive) != 0)
      throw Error(
          QStringLiteral("the items of %1 cannot be sorted by \"%2\"").arg(items_->folderName, property));
    const auto& entries = items_->entries;
    // The sort is stable, so entries with equal times, such as address-book cards that all have
    // time 0, keep their listing order.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
      const qint64 left = entries[a].mtimeNs;
      const qint64 right = entries[b].mtimeNs;
      return descending ? left > right : left < right;
    });
  }

  int Count() override { return static_cast<int>(order_.size()); }

  std::unique_ptr<StoreItem> Item(int index) override {
    if (index < 1 || index > Count())
      throw Error(
          QStringLiteral("%1 has no item %2 (it holds %3)").arg(items_->folderName).arg(index).arg(Count()));
    // The position is mapped through order_, so after Sort, Item(1) is the earliest or the newest
    // entry.
    return std::make_unique<LocalStoreItem>(items_, order_[static_cast<size_t>(index - 1)], index);
  }

 private:
  std::shared_ptr<FolderItems> items_;
  std::vector<size_t> order_;
};

}  // namespace

std::unique_ptr<ItemCollection> MakeLocalItemCollection(std::shared_ptr<FolderItems> items) {
  return std::make_unique<LocalItemCollection>(std::move(items));
}

}  // namespace feedwell::mailstore
