/*
 * Turns one mbox file into an item collection whose messages are found only as far as positions
 * are asked for. MakeMboxItemCollection opens the file, checks its head and wraps it in one
 * MboxMessages. The collection and every item it hands out share that object. MboxMessages keeps
 * two separate lists of found spans: a backward cursor grows one from the end, a forward cursor
 * grows the other from the start. It also caches the count. Each item reads its header summary,
 * and its full content, only when a property first needs them, and caches both.
 */
#include "mailstore/MboxItems.h"

#include <limits>
#include <optional>
#include <type_traits>

#include "common/Error.h"
#include "mailstore/FileNames.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/MessageOnlyItem.h"

namespace feedwell::mailstore {
namespace {

using mbox::BackwardCursor;
using mbox::ForwardCursor;
using mbox::HeaderSummary;
using mbox::MboxFile;
using mbox::MessageSpan;

DateTime ToDateTime(const QDateTime& time) {
  return FromQDateTime(time.toLocalTime());
}

// The messages of one mbox file, found as far as they are asked for, from either end.
class MboxMessages {
 public:
  MboxMessages(QString folderName, MboxFile file, std::shared_ptr<mbox::MboxIndex> index)
      : folderName_(std::move(folderName)), file_(std::move(file)), index_(std::move(index)) {}

  const QString& folderName() const { return folderName_; }
  const MboxFile& file() const { return file_; }

  // The message at 1-based `position`, newest or oldest first; none past the last.
  std::optional<MessageSpan> At(int position, bool newestFirst) {
    // The two lists fill independently, so asking for newest item 1 and then oldest item 1 reads
    // from both ends of the file.
    return newestFirst ? Find(position, newest_) : Find(position, oldest_);
  }

  int Count() {
    // Counted once, through the index when there is one, and clamped to the int range; Finished
    // may later replace it with the exact number a full cursor walk found.
    if (!count_) {
      const qint64 counted = mbox::CountMessages(file_, index_.get());
      count_ = static_cast<int>(std::min<qint64>(counted, std::numeric_limits<int>::max()));
    }
    return *count_;
  }

 private:
  // The messages found so far from one end, and how to find more.
  template <typename Cursor>
  struct Found {
    std::vector<MessageSpan> spans;
    std::optional<Cursor> cursor;
    bool done = false;
  };

  // One step towards the other end of the file.
  static std::optional<MessageSpan> Step(BackwardCursor& cursor) { return cursor.Previous(); }
  static std::optional<MessageSpan> Step(ForwardCursor& cursor) { return cursor.Next(); }

  template <typename Cursor>
  std::optional<MessageSpan> Find(int position, Found<Cursor>& found) {
    // The cursor is made on first use: the backward one starts at the file's size, the forward one
    // at byte 0.
    if (!found.cursor) found.cursor.emplace(file_, std::is_same_v<Cursor, BackwardCursor> ? file_.size() : 0);
    // Hidden spans are stepped over without being kept, so positions count only shown messages: if
    // the second message from the end is hidden, newest position 3 takes four steps.
    while (static_cast<int>(found.spans.size()) < position && !found.done) {
      const std::optional<MessageSpan> span = Step(*found.cursor);
      if (!span) {
        // The cursor ran out, so every shown message from this end is in spans and its size is the
        // exact count; with done set, later calls do no reading.
        Finished(found.spans.size());
        found.done = true;
      } else if (!found.cursor->Summary(*span, false).hidden) {
        found.spans.push_back(*span);
      }
    }
    return Pick(position, found.spans);
  }

  static std::optional<MessageSpan> Pick(int position, const std::vector<MessageSpan>& spans) {
    if (position < 1 || position > static_cast<int>(spans.size())) return std::nullopt;
    return spans[static_cast<size_t>(position - 1)];
  }

  // Every message was seen: the count is known for sure. An index that said otherwise missed a change
  // made in place (Thunderbird expunging a message without compacting): forgotten, so that the next
  // scan counts the file in full.
  void Finished(size_t total) {
    const int exact = static_cast<int>(std::min<size_t>(total, std::numeric_limits<int>::max()));
    // The index is forgotten only when a count was already cached and differs, e.g. the index gave
    // 10 and the walk found 9; if Count was never called, the exact number is simply kept.
    if (count_ && *count_ != exact && index_) index_->Forget(file_.path());
    count_ = exact;
  }

  QString folderName_;
  MboxFile file_;
  std::shared_ptr<mbox::MboxIndex> index_;
  Found<BackwardCursor> newest_;
  Found<ForwardCursor> oldest_;
  std::optional<int> count_;
};

class MboxStoreItem : public MessageOnlyItem {
 public:
  MboxStoreItem(std::shared_ptr<MboxMessages> messages, MessageSpan span, int position)
      : MessageOnlyItem(position, messages->folderName()),
        messages_(std::move(messages)),
        span_(span),
        position_(position) {}

  DateTime SentOn() override {
    const MessageContent& content = Content();
    return content.date ? FromQDateTime(*content.date) : ReceivedTime();
  }
  DateTime ReceivedTime() override {
    const HeaderSummary& summary = Summary();
    // Falls back in order: topmost Received date, Date field, "From " line date, then the file's
    // modification time in whole seconds.
    if (auto received = ParseMailDate(mbox::ReceivedDatePart(summary.received))) return ToDateTime(*received);
    if (auto date = ParseMailDate(summary.date)) return ToDateTime(*date);
    if (auto delivered = mbox::FromLineDate(summary.fromLine)) return ToDateTime(*delivered);
    const struct stat& info = messages_->file().info();
    return ToDateTime(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec));
  }
  QString HTMLBody() override { return Content().htmlBody; }
  QString SenderEmailAddress() override { return Content().sender; }
  // Needs only the header summary, so it does not read the message body.
  QString EntryID() override { return QString::fromLatin1(mbox::EntryIdOf(Summary())); }
  QString Subject() override { return Content().subject; }
  QString MessageID() override { return Content().messageId; }

 private:
  [[noreturn]] void Fail(const QString& reason) const {
    throw Error(QStringLiteral("item %1 of %2 %3").arg(position_).arg(messages_->folderName(), reason));
  }

  const HeaderSummary& Summary() {
    if (!summary_) summary_ = messages_->file().Summary(span_, true);
    return *summary_;
  }

  // The message without its "From " line and without the blank line that parts it from the next.
  MessageSpan Body() const {
    const MboxFile& file = messages_->file();
    const QByteArray fromLine =
        file.Read(span_.start, std::min(span_.end - span_.start, mbox::kLongestFromLine));
    // The body starts after the first newline of the "From " line, which is looked for within at
    // most kLongestFromLine bytes of the span.
    MessageSpan body{span_.start + fromLine.indexOf('\n') + 1, span_.end};
    const QByteArray tail =
        file.Read(std::max(body.start, body.end - 4), std::min<qint64>(4, body.end - body.start));
    // Only the final line break is dropped, so the message keeps its own last line end:
    // "…\r\n\r\n" loses 2 bytes, "…\n\n" loses 1.
    if (tail.endsWith("\r\n\r\n")) {
      body.end -= 2;
    } else if (tail.endsWith("\n\n")) {
      body.end -= 1;
    }
    return body;
  }

  // The message is read once, on the first property that needs its content; a failure is kept too.
  const MessageContent& Content() {
    if (content_) return *content_;
    // A kept failure is raised again without reading the file a second time.
    if (!readError_.isEmpty()) Fail(readError_);
    const MboxFile& file = messages_->file();
    try {
      const MessageSpan body = Body();
      content_ = ReadMboxMessage(file.fd(), body.start, body.end);
    } catch (const Error& error) {
      // The message names the span's starting byte, the file and the underlying reason; it is kept
      // so later properties raise the same error.
      readError_ = QStringLiteral("cannot be read: the message at byte %1 of the mbox file %2 %3")
                       .arg(span_.start)
                       .arg(file.DisplayPath(), error.message());
      Fail(readError_);
    }
    return *content_;
  }

  std::shared_ptr<MboxMessages> messages_;
  MessageSpan span_;
  int position_;
  std::optional<HeaderSummary> summary_;
  std::optional<MessageContent> content_;
  QString readError_;
};

class MboxItemCollection : public ItemCollection {
 public:
  explicit MboxItemCollection(std::shared_ptr<MboxMessages> messages) : messages_(std::move(messages)) {}

  void Sort(const QString& property, bool descending) override {
    if (property.compare(QLatin1String("ReceivedTime"), Qt::CaseInsensitive) != 0)
      throw Error(QStringLiteral("the items of %1 cannot be sorted by \"%2\"")
                      .arg(messages_->folderName(), property));
    // Only the direction is recorded; no reading happens until items or the count are asked for.
    newestFirst_ = descending;
  }

  int Count() override { return messages_->Count(); }

  std::unique_ptr<StoreItem> Item(int index) override {
    const std::optional<MessageSpan> span = messages_->At(index, newestFirst_);
    // The error's count comes from Count(), which may read the parts of the file that the index
    // does not cover.
    if (!span)
      throw Error(QStringLiteral("%1 has no item %2 (it holds %3)")
                      .arg(messages_->folderName())
                      .arg(index)
                      .arg(messages_->Count()));
    // The item holds its own share of the MboxMessages, so the file stays open for as long as any
    // item lives.
    return std::make_unique<MboxStoreItem>(messages_, *span, index);
  }

 private:
  std::shared_ptr<MboxMessages> messages_;
  bool newestFirst_ = false;  // unsorted items are in file order
};

}  // namespace

std::unique_ptr<ItemCollection> MakeMboxItemCollection(const FolderLocation& folder,
                                                       std::shared_ptr<mbox::MboxIndex> index) {
  const QByteArray path = folder.Path();
  MboxFile file(OpenRegularFile(path, QStringLiteral("the mbox file")), path);
  // An empty file is accepted as a folder with no messages; otherwise the first kLookahead bytes
  // must look like an mbox.
  if (file.size() > 0 && !mbox::LooksLikeMbox(file.Read(0, mbox::kLookahead)))
    throw Error(QStringLiteral("the file %1 is no mbox: it does not start with a \"From \" line and a header")
                    .arg(file.DisplayPath()));
  return std::make_unique<MboxItemCollection>(
      std::make_shared<MboxMessages>(folder.name, std::move(file), std::move(index)));
}

}  // namespace feedwell::mailstore
