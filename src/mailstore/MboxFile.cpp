/*
 * Reads an mbox file in blocks through pread and finds where its messages start. StartsIn reads
 * one block plus a lookahead into a buffer the caller owns, searches it for "\nFrom " and keeps
 * the lines that StartsMessage accepts. Summary reuses that buffer for a message's header block
 * when the block holds it, and otherwise reads the file. ForwardCursor turns the starts of
 * successive blocks into spans, each ending at the next start or at the file's size;
 * BackwardCursor scans blocks from its position back toward 0 and hands out spans newest first.
 * Both cursors keep a reference to the MboxFile, which must outlive them, and each block read
 * replaces their buffer.
 */
#include "mailstore/MboxFile.h"

#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>

#include "common/Error.h"
#include "mailstore/FileNames.h"

namespace feedwell::mailstore::mbox {
namespace {

// The next "\nFrom " in [begin, end), or null. Lines that start with 'F' are rare in mail, so the
// search looks for "\nF" sixteen bytes at a time and checks the rest only there; this keeps the
// one pass that counts a file near the speed of reading it.
const char* FindFromLine(const char* begin, const char* end) {
  const char* p = begin;
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i capitalF = _mm_set1_epi8('F');
  // Each step loads the 16 bytes at p and the 16 at p + 1, so 17 bytes must remain. Bit i of the
  // mask is set where byte i is '\n' and byte i + 1 is 'F'. A tail shorter than 17 bytes is left
  // to memmem below.
  for (; end - p >= 17; p += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    int mask =
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, newline), _mm_cmpeq_epi8(next, capitalF)));
    while (mask != 0) {
      // The lowest set bit is the earliest candidate, so matches come back in file order.
      const char* at = p + __builtin_ctz(static_cast<unsigned>(mask));
      // Six bytes are needed for the whole "\nFrom "; a candidate that fails the check only clears
      // its bit.
      if (end - at >= 6 && std::memcmp(at + 1, "From ", 5) == 0) return at;
      mask &= mask - 1;
    }
  }
#endif
  // Searches the tail after the vector loop, or the whole range when SSE2 is absent; null means no
  // match.
  const void* found = ::memmem(p, static_cast<size_t>(end - p), "\nFrom ", 6);
  return static_cast<const char*>(found);
}

}  // namespace

MboxFile::MboxFile(OpenedFile file, QByteArray path)
    : file_(std::move(file)), path_(std::move(path)), size_(file_.info.st_size) {}

QString MboxFile::DisplayPath() const {
  return DisplayFileName(path_);
}

QByteArray MboxFile::Read(qint64 offset, qint64 length) const {
  // Clamps to the snapshot size. With size 100, offset 90 and length 20, ten bytes are read; an
  // offset at or past the end gives 0.
  length = std::max<qint64>(0, std::min(length, size_ - offset));
  QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
  qint64 done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd(), bytes.data() + done, static_cast<size_t>(length - done),
                                static_cast<off_t>(offset + done));
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw Error(QStringLiteral("the mbox file %1 cannot be read: %2")
                      .arg(DisplayPath(), QString::fromLocal8Bit(std::strerror(errno))));
    // If the file shrank, the loop stops here and the truncate below returns the shorter result
    // instead of raising.
    if (got == 0) break;  // the file was cut short meanwhile
    done += got;
  }
  bytes.truncate(static_cast<qsizetype>(done));
  return bytes;
}

HeaderSummary MboxFile::Summary(const MessageSpan& span, bool identity, const QByteArray& buffer,
                                qint64 bufferStart) const {
  // The header search never reads past the message's end or past kHeaderWindow from its start.
  const qint64 limit = std::min(span.end, span.start + kHeaderWindow);
  const qint64 bufferEnd = bufferStart + buffer.size();
  // The buffer is used only when the message's first byte lies inside it.
  if (!buffer.isEmpty() && span.start >= bufferStart && span.start < bufferEnd) {
    const char* begin = buffer.constData() + (span.start - bufferStart);
    const HeaderSummary summary =
        SummariseHeaders(begin, buffer.constData() + (std::min(limit, bufferEnd) - bufferStart), identity);
    // An incomplete summary is returned as it stands once the buffer already covers the whole
    // window, since a read from the file could add nothing.
    if (summary.complete || bufferEnd >= limit) return summary;
  }
  // Most header blocks are short: try a small read before the whole window.
  for (const qint64 length : {std::min<qint64>(4096, limit - span.start), limit - span.start}) {
    const QByteArray bytes = Read(span.start, length);
    const HeaderSummary summary =
        SummariseHeaders(bytes.constData(), bytes.constData() + bytes.size(), identity);
    if (summary.complete || span.start + length >= limit) return summary;
  }
  return {};
}

std::vector<qint64> MboxFile::StartsIn(qint64 from, qint64 to, QByteArray& buffer,
                                       qint64& bufferStart) const {
  std::vector<qint64> starts;
  to = std::min(to, size_);
  if (from >= to) return starts;
  // One byte before `from` tells whether a line starts there; the lookahead decides the last ones.
  bufferStart = std::max<qint64>(0, from - 1);
  // The lookahead past `to` lets StartsMessage see the header line that follows a "From " line
  // near the block's end.
  buffer = Read(bufferStart, std::min(size_, to + kLookahead) - bufferStart);
  const char* base = buffer.constData();
  const char* end = base + buffer.size();
  // Offset 0 has no '\n' before it, so it is tested on its own.
  if (from == 0 && StartsMessage(base, end)) starts.push_back(0);
  // Every "\nFrom " whose "From " lies in [from, to).
  const char* haystack = base + (from == 0 ? 0 : from - 1 - bufferStart);
  // The extra five bytes let the whole pattern for a line starting just before `to` fit. Matches
  // whose line lies at or past `to` are dropped below.
  const char* haystackEnd = std::min(end, base + (to - bufferStart) + 5);
  while (haystack < haystackEnd) {
    const char* found = FindFromLine(haystack, haystackEnd);
    if (!found) break;
    const char* line = found + 1;
    // A start at or past `to` belongs to the next block, so adjacent blocks never report the same
    // start twice.
    if (bufferStart + (line - base) >= to) break;
    if (StartsMessage(line, end)) starts.push_back(bufferStart + (line - base));
    // The search resumes at the 'F', past this match's '\n', so the same match is not found again.
    haystack = line;
  }
  return starts;
}

ForwardCursor::ForwardCursor(const MboxFile& file, qint64 from) : file_(file), searchedTo_(from) {}

std::optional<MessageSpan> ForwardCursor::Next() {
  for (;;) {
    // pending_ holds the start of a message whose end is not yet known, and each later start
    // closes it. The first start only opens a span; bytes before it are never returned.
    if (nextStart_ < starts_.size()) {
      const qint64 start = starts_[nextStart_++];
      if (pending_) {
        const MessageSpan span{*pending_, start};
        pending_ = start;
        return span;
      }
      pending_ = start;
      continue;
    }
    if (searchedTo_ < file_.size()) {
      const qint64 from = searchedTo_;
      // Advances one block at a time, never past the snapshot size.
      searchedTo_ = std::min(file_.size(), from + kBlockSize);
      starts_ = file_.StartsIn(from, searchedTo_, buffer_, bufferStart_);
      nextStart_ = 0;
      continue;
    }
    // Once the file is exhausted, the open message runs to the end of the file. With no start at
    // all, nothing is returned.
    if (!pending_) return std::nullopt;
    const MessageSpan last{*pending_, file_.size()};
    pending_.reset();
    return last;
  }
}

BackwardCursor::BackwardCursor(const MboxFile& file, qint64 before)
    : file_(file), searchedFrom_(before), nextMessage_(before) {}

std::optional<MessageSpan> BackwardCursor::Previous() {
  // A block with no start, for example inside one long message, makes the loop fetch the block
  // before it.
  while (starts_.empty()) {
    if (searchedFrom_ <= 0) return std::nullopt;
    const qint64 to = searchedFrom_;
    searchedFrom_ = std::max<qint64>(0, to - kBlockSize);
    starts_ = file_.StartsIn(searchedFrom_, to, buffer_, bufferStart_);
  }
  // Spans are popped from the back of a block's starts, and each one ends where the span returned
  // before it began. With `before` at 5000 and starts {0, 1200, 3000}, the calls give [3000,
  // 5000), then [1200, 3000), then [0, 1200).
  const MessageSpan span{starts_.back(), nextMessage_};
  starts_.pop_back();
  nextMessage_ = span.start;
  return span;
}

}  // namespace feedwell::mailstore::mbox
