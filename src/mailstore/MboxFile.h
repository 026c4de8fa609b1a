#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "mailstore/MboxFormat.h"
#include "mailstore/RegularFile.h"

// Reading an mbox file in blocks, from the start or from the end, without ever holding more than a
// block and the messages' offsets in memory.
namespace feedwell::mailstore::mbox {

// One message in the file: from its "From " line to the next message's (or the end of the file).
struct MessageSpan {
  qint64 start = 0;
  qint64 end = 0;
};

// An mbox file opened for reading, at the size it had when opened: what is appended meanwhile is
// left for the next reading, and a file replaced by a compaction is not seen (the old one stays
// open). Raises Error naming the file when a read fails.
class MboxFile {
 public:
  MboxFile(OpenedFile file, QByteArray path);

  qint64 size() const { return size_; }
  int fd() const { return file_.handle.get(); }
  const struct stat& info() const { return file_.info; }
  const QByteArray& path() const { return path_; }
  QString DisplayPath() const;

  // [offset, offset + length), less at the end of the file.
  QByteArray Read(qint64 offset, qint64 length) const;

  // The header summary of a message, read from `buffer` (which holds the file from `bufferStart`)
  // when it holds the header block, else from the file.
  HeaderSummary Summary(const MessageSpan& span, bool identity, const QByteArray& buffer = {},
                        qint64 bufferStart = 0) const;

  // The message starts in [from, to), in file order; `buffer` receives the bytes read (from
  // `bufferStart`), so that the callers can summarise the messages without reading again.
  std::vector<qint64> StartsIn(qint64 from, qint64 to, QByteArray& buffer, qint64& bufferStart) const;

 private:
  OpenedFile file_;
  QByteArray path_;
  qint64 size_;
};

// How much is read at a time.
constexpr qint64 kBlockSize = 1024 * 1024;
// How much of a message is read for its header summary: enough for any real header block.
constexpr qint64 kHeaderWindow = 64 * 1024;

// The messages from a position onwards, oldest first.
class ForwardCursor {
 public:
  // `from` must be the start of a message, or 0.
  ForwardCursor(const MboxFile& file, qint64 from);
  std::optional<MessageSpan> Next();
  HeaderSummary Summary(const MessageSpan& span, bool identity) const {
    return file_.Summary(span, identity, buffer_, bufferStart_);
  }

 private:
  const MboxFile& file_;
  qint64 searchedTo_;
  std::vector<qint64> starts_;
  size_t nextStart_ = 0;
  std::optional<qint64> pending_;
  QByteArray buffer_;
  qint64 bufferStart_ = 0;
};

// The messages before a position, newest first.
class BackwardCursor {
 public:
  BackwardCursor(const MboxFile& file, qint64 before);
  std::optional<MessageSpan> Previous();
  HeaderSummary Summary(const MessageSpan& span, bool identity) const {
    return file_.Summary(span, identity, buffer_, bufferStart_);
  }
  bool ReachedStart() const { return searchedFrom_ == 0 && starts_.empty(); }

 private:
  const MboxFile& file_;
  qint64 searchedFrom_;
  qint64 nextMessage_;
  std::vector<qint64> starts_;
  QByteArray buffer_;
  qint64 bufferStart_ = 0;
};

}  // namespace feedwell::mailstore::mbox
