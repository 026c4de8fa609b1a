/*
 * Makes one streaming pass over a message's bytes with pread, counting MIME parts, header lines
 * and header bytes, and keeping the top block's raw Subject; it raises Error once a bound from
 * MessageShape.h is passed. ReadMessageShape cuts the bytes into lines and hands each to
 * ShapeReader::Line. It keeps a whole line while the reader is in a header block, and only the
 * prefix that Needed asks for in a body. Growing checks the header size of a line that is still
 * arriving. ShapeReader records the boundaries that Content-Type fields declare, so that a body
 * line matching one opens the next header block. End flushes the last pending field.
 */
#include "mailstore/MessageShape.h"

#include <unistd.h>

#include <QLocale>
#include <QSet>
#include <cerrno>
#include <cstring>

#include "common/Error.h"

namespace feedwell::mailstore {
namespace {

// Only a line's start matters in a body: enough for "--" and the longest boundary (70 characters)
// with some transport padding.
constexpr qsizetype kBodyLinePrefix = 256;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Takes its argument by value and strips trailing blanks and CR: "abc \r" becomes "abc".
QByteArray TrimmedRight(QByteArray text) {
  while (!text.isEmpty() && (IsBlank(text.back()) || text.back() == '\r')) text.chop(1);
  return text;
}

// English digit grouping, so 10000 reads "10,000" in the bound messages.
QString Count(qint64 value) {
  return QLocale(QLocale::English).toString(value);
}

// The boundary parameter of a Content-Type value, unquoted; empty when there is none.
QByteArray BoundaryOf(const QByteArray& value) {
  // Searches a lower-case copy but slices `value`, so the boundary keeps its case. "boundary" only
  // counts at the start, after ';' or after a blank: in "xboundary=1" it is skipped. `boundary="a
  // b"` gives `a b`, and `boundary=xyz; charset=utf-8` gives `xyz`.
  const QByteArray lower = value.toLower();
  qsizetype at = 0;
  while ((at = lower.indexOf("boundary", at)) >= 0) {
    const bool startsParameter = at == 0 || lower.at(at - 1) == ';' || IsBlank(lower.at(at - 1));
    qsizetype i = at + 8;
    while (i < value.size() && IsBlank(value.at(i))) ++i;
    if (!startsParameter || i >= value.size() || value.at(i) != '=') {
      // Moves past this occurrence so the search looks for the next one.
      at += 8;
      continue;
    }
    ++i;
    while (i < value.size() && IsBlank(value.at(i))) ++i;
    if (i < value.size() && value.at(i) == '"') {
      const qsizetype close = value.indexOf('"', i + 1);
      // An unclosed quote makes close negative, and mid(-1) then takes the rest of the value.
      return value.mid(i + 1, close < 0 ? -1 : close - i - 1);
    }
    qsizetype end = i;
    while (end < value.size() && value.at(end) != ';' && !IsBlank(value.at(end))) ++end;
    return value.mid(i, end - i);
  }
  return {};
}

// A state machine that switches between header blocks and bodies. Header lines are counted and
// parsed, and in bodies only boundary lines are looked at.
class ShapeReader {
 public:
  MessageShape shape;

  void Line(const QByteArray& line, qint64 fullLength) {
    if (inHeaders_) {
      HeaderLine(line, fullLength);
    } else if (IsBoundary(line)) {
      // Each boundary line in a body counts one part and opens that part's header block.
      ++parts_;
      CheckBounds();
      inHeaders_ = true;
    }
  }

  void End() { FinishField(); }

  // How much of a line the reader needs.
  qsizetype Needed() const { return inHeaders_ ? -1 : kBodyLinePrefix; }

  // A header line still being read must not grow past the bound before it ends.
  void Growing(qint64 lineLength) const {
    if (inHeaders_ && headerBytes_ + lineLength > kLargestHeaders) TooLargeHeaders();
  }

 private:
  void HeaderLine(const QByteArray& line, qint64 fullLength) {
    const QByteArray content = TrimmedRight(line);
    if (content.isEmpty()) {  // the end of the header block
      FinishField();
      // An attached message's body starts with its own header block.
      inHeaders_ = blockIsMessage_;
      blockIsMessage_ = false;
      topBlock_ = false;
      return;
    }
    ++headerLines_;
    headerBytes_ += fullLength;
    // A boundary met while reading headers still counts as a part, one with no header lines.
    if (IsBoundary(line)) ++parts_;  // a part without headers
    CheckBounds();
    // A folded continuation line is appended directly to the tracked field, with no line break
    // between the pieces.
    if (IsBlank(line.at(0))) {
      if (field_ != Field::None) value_ += line;
      return;
    }
    FinishField();
    const qsizetype colon = line.indexOf(':');
    // A line with no colon gets an empty name, so it falls into the untracked branch and returns
    // before `colon` is used.
    const QByteArray name = colon < 0 ? QByteArray() : line.left(colon).trimmed().toLower();
    if (name == "content-type") {
      field_ = Field::ContentType;
    } else if (name == "subject" && topBlock_ && !shape.rawSubject) {
      field_ = Field::Subject;
    } else {
      field_ = Field::None;
      return;
    }
    // Everything after the colon is kept unchanged, leading space included.
    value_ = line.mid(colon + 1);
  }

  void FinishField() {
    if (field_ == Field::Subject) {
      shape.rawSubject = value_;
    } else if (field_ == Field::ContentType) {
      const QByteArray type = value_.trimmed().toLower();
      // This arms blockIsMessage_, which HeaderLine reads when the block ends.
      if (type.startsWith("message/")) blockIsMessage_ = true;
      const QByteArray boundary = BoundaryOf(value_);
      if (!boundary.isEmpty()) boundaries_.insert(boundary);
    }
    field_ = Field::None;
    value_.clear();
  }

  // "--" and a declared boundary, perhaps "--" after it, perhaps blanks.
  bool IsBoundary(const QByteArray& line) const {
    if (boundaries_.isEmpty() || !line.startsWith("--")) return false;
    const QByteArray candidate = TrimmedRight(line.mid(2));
    if (boundaries_.contains(candidate)) return true;
    return candidate.endsWith("--") && boundaries_.contains(candidate.chopped(2));
  }

  // Runs after every count increase, so a message is refused as soon as it passes a bound.
  void CheckBounds() const {
    if (parts_ > kMostParts)
      throw Error(QStringLiteral("has more than %1 MIME parts").arg(Count(kMostParts)));
    if (headerLines_ > kMostHeaderLines)
      throw Error(QStringLiteral("has headers of more than %1 lines").arg(Count(kMostHeaderLines)));
    if (headerBytes_ > kLargestHeaders) TooLargeHeaders();
  }

  [[noreturn]] static void TooLargeHeaders() {
    throw Error(QStringLiteral("has headers larger than %1 MB").arg(kLargestHeaders / (1024 * 1024)));
  }

  enum class Field { None, ContentType, Subject };

  // Starts true because a message opens with its header block.
  bool inHeaders_ = true;
  bool topBlock_ = true;
  bool blockIsMessage_ = false;
  Field field_ = Field::None;
  QByteArray value_;
  QSet<QByteArray> boundaries_;
  qint64 parts_ = 0;
  qint64 headerLines_ = 0;
  qint64 headerBytes_ = 0;
};

}  // namespace

MessageShape ReadMessageShape(int fd, qint64 size) {
  return ReadMessageShape(fd, 0, size);
}

// pread reads at explicit offsets, so the descriptor's file offset never moves. In body lines only
// a prefix is stored while lineLength counts every byte: a 1,000-byte body line stores 256 bytes
// with lineLength 1000.
MessageShape ReadMessageShape(int fd, qint64 start, qint64 stop) {
  ShapeReader reader;
  QByteArray line;        // the start of the current line: all of it in headers, its prefix in bodies
  qint64 lineLength = 0;  // its full length
  char buffer[64 * 1024];
  for (qint64 offset = start; offset < stop;) {
    // Reads at most one buffer's worth and never past `stop`.
    const auto wanted = static_cast<size_t>(std::min<qint64>(sizeof buffer, stop - offset));
    const ssize_t got = ::pread(fd, buffer, wanted, static_cast<off_t>(offset));
    // An interrupted read is retried at the same offset.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw Error(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // A file shorter than `stop` ends the pass early; the pending line is still handed over below.
    if (got == 0) break;
    offset += got;
    qsizetype from = 0;
    while (from < got) {
      const char* newline =
          static_cast<const char*>(std::memchr(buffer + from, '\n', static_cast<size_t>(got - from)));
      const qsizetype end = newline ? newline - buffer : got;
      const qsizetype needed = reader.Needed();
      const qsizetype take =
          needed < 0 ? end - from : std::max<qsizetype>(0, std::min(end - from, needed - line.size()));
      line.append(buffer + from, take);
      lineLength += end - from;
      // Runs before the newline test, so an endless header line is refused before it is ever
      // buffered whole.
      reader.Growing(lineLength);
      if (!newline) break;
      reader.Line(line, lineLength);
      line.clear();
      lineLength = 0;
      from = end + 1;
    }
  }
  // The last line is handed over even when no newline ends it.
  if (lineLength > 0) reader.Line(line, lineLength);
  reader.End();
  return reader.shape;
}

}  // namespace feedwell::mailstore
