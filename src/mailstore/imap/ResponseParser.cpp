/*
 * Turns the raw bytes from an IMAP server into parsed responses. Feed splits them into line text
 * and literal bytes. At each line end, EndLinePiece decides whether a literal follows or the
 * response is complete, and records where each {n} marker sits in the text. A complete response
 * goes to ResponseReader, which walks the text with a cursor and takes the literals in order as it
 * reaches their markers. The result is queued for Next. Any ProtocolError sets failed_, and after
 * that Feed refuses all input.
 */
#include "mailstore/imap/ResponseParser.h"

#include <cstring>

namespace feedwell::mailstore::imap {
namespace {

// One cap serves message numbers, literal sizes and Number() alike; a value of nineteen digits is
// refused before it is converted.
constexpr int kMostLiteralDigits = 18;  // below 2^63, so the size never overflows

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Three decimals below one MiB and none above: 512 KiB prints as "0.500 MB", 16 MiB as "16 MB".
QString MegaBytes(qint64 bytes) {
  return QString::number(bytes / (1024.0 * 1024.0), 'f', bytes < 1024 * 1024 ? 3 : 0) + QStringLiteral(" MB");
}

// Reads one complete response: its text with the literal markers in place, and the literals.
class ResponseReader {
 public:
  ResponseReader(const QByteArray& line, std::vector<QByteArray>& literals,
                 const std::vector<qsizetype>& literalAt, int maxDepth)
      : line_(line), literals_(literals), literalAt_(literalAt), maxDepth_(maxDepth) {}

  // Three forms: a "+" continuation, an untagged "*" response and a tagged one. For example, "* 12
  // FETCH (FLAGS ())" gives number 12, name FETCH and the list as data.
  Response Read() {
    Response response;
    if (line_.startsWith('+')) {
      response.kind = Response::Kind::Continuation;
      pos_ = 1;
      SkipSpace();
      ReadResponseText(response);
      return response;
    }
    const QByteArray tag = ReadWord();
    if (tag.isEmpty()) Fail(QStringLiteral("a response without a tag"));
    if (tag == "*") {
      response.kind = Response::Kind::Untagged;
      ExpectSpace();
      QByteArray word = ReadWord();
      bool numeric = !word.isEmpty();
      for (char c : word) numeric = numeric && IsDigit(c);
      if (numeric) {
        if (word.size() > kMostLiteralDigits) Fail(QStringLiteral("a message number that is too large"));
        response.number = word.toULongLong();
        ExpectSpace();
        word = ReadWord();
      }
      response.name = word.toUpper();
      if (response.name.isEmpty()) Fail(QStringLiteral("an untagged response without a name"));
      // Untagged status responses such as "* OK [UIDVALIDITY 42] ready" carry response text, not
      // data, so they are read like tagged ones.
      if (response.IsStatus()) {
        SkipSpace();
        ReadResponseText(response);
      } else {
        response.data = ReadValues(0, false);
      }
      return response;
    }
    response.kind = Response::Kind::Tagged;
    response.tag = tag;
    ExpectSpace();
    response.name = ReadWord().toUpper();
    if (response.name != "OK" && response.name != "NO" && response.name != "BAD")
      Fail(QStringLiteral("a tagged response that is neither OK, NO nor BAD"));
    SkipSpace();
    ReadResponseText(response);
    return response;
  }

 private:
  // Quotes at most 60 printable characters of the text, without literal bytes, so the message
  // stays short.
  [[noreturn]] void Fail(const QString& what) const {
    throw ProtocolError(QStringLiteral("the server sent %1: \"%2\"").arg(what, Printable(line_)));
  }

  bool AtEnd() const { return pos_ >= line_.size(); }

  void SkipSpace() {
    while (!AtEnd() && line_.at(pos_) == ' ') ++pos_;
  }

  void ExpectSpace() {
    if (AtEnd() || line_.at(pos_) != ' ') Fail(QStringLiteral("a response that is not IMAP"));
    SkipSpace();
  }

  // Bytes up to the next blank.
  QByteArray ReadWord() {
    const qsizetype start = pos_;
    while (!AtEnd() && line_.at(pos_) != ' ') ++pos_;
    return line_.mid(start, pos_ - start);
  }

  // resp-text: an optional [CODE data] and the text that follows. A bracket that never closes is
  // kept as text: servers put all kinds of things into their human-readable text.
  void ReadResponseText(Response& response) {
    if (!AtEnd() && line_.at(pos_) == '[') {
      // indexOf gives -1 when no bracket follows, which fails the close > pos_ test and leaves the
      // bracket in the text. For "[UIDVALIDITY 42] ok", code becomes UIDVALIDITY and codeData
      // becomes 42.
      const qsizetype close = line_.indexOf(']', pos_ + 1);
      if (close > pos_) {
        const QByteArray inside = line_.mid(pos_ + 1, close - pos_ - 1);
        const qsizetype blank = inside.indexOf(' ');
        response.code = (blank < 0 ? inside : inside.left(blank)).toUpper();
        if (blank >= 0) response.codeData = inside.mid(blank + 1).trimmed();
        pos_ = close + 1;
        SkipSpace();
      }
    }
    response.text = line_.mid(pos_);
    pos_ = line_.size();
  }

  // Literals inside a stretch read as text (a section, a response code) are not data.
  void SkipLiteralsBefore(qsizetype pos) {
    while (next_ < literalAt_.size() && literalAt_[next_] < pos) ++next_;
  }

  bool AtLiteral() const { return next_ < literalAt_.size() && literalAt_[next_] == pos_; }

  // Reads until the line ends (top level) or a ')' closes the list the caller opened. The depth
  // counts open parentheses and is checked on entry, before any deeper recursion.
  std::vector<Value> ReadValues(int depth, bool inList) {
    if (depth > maxDepth_) Fail(QStringLiteral("lists nested more than %1 deep").arg(maxDepth_));
    std::vector<Value> values;
    for (;;) {
      SkipSpace();
      if (AtEnd()) {
        if (inList) Fail(QStringLiteral("a list that is not closed"));
        return values;
      }
      const char c = line_.at(pos_);
      if (c == ')') {
        if (!inList) Fail(QStringLiteral("a ')' that closes no list"));
        ++pos_;
        return values;
      }
      Value value;
      if (c == '(') {
        ++pos_;
        value.type = Value::Type::List;
        value.items = ReadValues(depth + 1, true);
      } else if (AtLiteral()) {
        value.type = Value::Type::String;
        // The literal's bytes live in literals_, not in the text, so the cursor jumps past the
        // marker's closing brace. A "~{5}" marker starts at the tilde, so the tilde is skipped
        // too.
        pos_ = line_.indexOf('}', pos_) + 1;
        value.bytes = std::move(literals_[next_++]);
      } else if (c == '"') {
        value.type = Value::Type::String;
        value.bytes = ReadQuoted();
      } else {
        value.bytes = ReadAtom();
      }
      values.push_back(std::move(value));
    }
  }

  QByteArray ReadQuoted() {
    ++pos_;
    QByteArray text;
    while (!AtEnd()) {
      const char c = line_.at(pos_++);
      if (c == '"') return text;
      if (c == '\\' && !AtEnd()) {
        text += line_.at(pos_++);
      } else {
        text += c;
      }
    }
    Fail(QStringLiteral("a quoted string that is not closed"));
  }

  // An atom, where a section in brackets (BODY[HEADER.FIELDS (DATE FROM)]) and a partial range
  // (<0.100>) belong to the atom, blanks and parentheses included.
  QByteArray ReadAtom() {
    const qsizetype start = pos_;
    while (!AtEnd() && !AtLiteral()) {
      const char c = line_.at(pos_);
      if (c == ' ' || c == '(' || c == ')' || c == '"') break;
      if (c == '[') {
        const qsizetype close = line_.indexOf(']', pos_);
        if (close < 0) Fail(QStringLiteral("a section that is not closed"));
        pos_ = close + 1;
        if (!AtEnd() && line_.at(pos_) == '<') {
          const qsizetype end = line_.indexOf('>', pos_);
          if (end < 0) Fail(QStringLiteral("a partial range that is not closed"));
          pos_ = end + 1;
        }
        // A literal marker inside the brackets is passed over and its bytes are left unused, which
        // keeps next_ aligned with the markers still ahead.
        SkipLiteralsBefore(pos_);
        continue;
      }
      ++pos_;
    }
    if (pos_ == start) Fail(QStringLiteral("an empty atom"));
    return line_.mid(start, pos_ - start);
  }

  const QByteArray& line_;
  std::vector<QByteArray>& literals_;
  const std::vector<qsizetype>& literalAt_;
  const int maxDepth_;
  qsizetype pos_ = 0;
  size_t next_ = 0;  // the next literal
};

}  // namespace

// Only atoms match, so a quoted "NIL" is a string and not NIL.
bool Value::Is(const char* name) const {
  return type == Type::Atom && bytes.compare(name, Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> Value::Text() const {
  if (type == Type::String) return bytes;
  if (type == Type::Atom && !IsNil()) return bytes;
  return std::nullopt;
}

std::optional<quint64> Value::Number() const {
  // Digits only: "007" gives 7, while "-1", "1.5" or a quoted "5" give none.
  if (type != Type::Atom || bytes.isEmpty() || bytes.size() > kMostLiteralDigits) return std::nullopt;
  for (char c : bytes) {
    if (!IsDigit(c)) return std::nullopt;
  }
  return bytes.toULongLong();
}

bool Response::IsStatus() const {
  return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

QString Printable(const QByteArray& bytes, qsizetype limit) {
  QString text;
  for (qsizetype i = 0; i < bytes.size() && text.size() < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes.at(i));
    text += (c >= 0x20 && c < 0x7f) ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('?');
  }
  if (bytes.size() > limit) text += QStringLiteral("…");
  return text;
}

ResponseParser::ResponseParser(ParserLimits limits) : limits_(limits) {}

void ResponseParser::Fail(const QString& reason) {
  failed_ = true;
  throw ProtocolError(reason);
}

void ResponseParser::Feed(const char* data, qsizetype size) {
  if (failed_) throw ProtocolError(QStringLiteral("the connection already failed"));
  // Both modes loop until the input is used up, so one call may complete several responses and one
  // response may span many calls.
  while (size > 0) {
    if (inLiteral_) {
      // Literal bytes are copied as they arrive, never more than the bytes still owed, so memory
      // grows only with what has come in.
      const qsizetype take = static_cast<qsizetype>(std::min<qint64>(literalLeft_, size));
      literals_.back().append(data, take);
      literalLeft_ -= take;
      responseBytes_ += take;
      data += take;
      size -= take;
      if (literalLeft_ == 0) inLiteral_ = false;
      continue;
    }
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(size)));
    // Without a newline, the rest is text of an unfinished line and is kept until a later call
    // brings its end.
    const qsizetype take = newline ? newline - data + 1 : size;
    // Both caps are checked before appending. line_ holds all text of the response across its
    // literals, so maxLineBytes caps the whole text.
    if (line_.size() + take > limits_.maxLineBytes)
      Fail(QStringLiteral("the server sent a line longer than %1").arg(MegaBytes(limits_.maxLineBytes)));
    if (responseBytes_ + take > limits_.maxResponseBytes)
      Fail(QStringLiteral("the server sent a response larger than %1")
               .arg(MegaBytes(limits_.maxResponseBytes)));
    line_.append(data, take);
    responseBytes_ += take;
    data += take;
    size -= take;
    if (newline) EndLinePiece();
  }
}

// A line ends either the response or, when it ends in {n}, {n+} or ~{n}, the text before a literal.
void ResponseParser::EndLinePiece() {
  // Drops the LF and an optional CR, so both CRLF and a bare LF end a line.
  line_.chop(1);
  if (line_.endsWith('\r')) line_.chop(1);
  const qsizetype pieceStart = pieceStart_;
  qsizetype end = line_.size();
  // Only the text since the last literal is searched, so a brace in an earlier piece is never
  // taken for a marker. For "* 1 FETCH (BODY[] {12}", the digits "12" give size 12, and the marker
  // starts at the '{'.
  if (end > pieceStart && line_.at(end - 1) == '}') {
    qsizetype i = end - 2;
    // A '+' or '-' after the digits is stepped over, so "{12+}" also gives size 12.
    if (i >= pieceStart && (line_.at(i) == '+' || line_.at(i) == '-')) --i;
    const qsizetype lastDigit = i;
    while (i >= pieceStart && IsDigit(line_.at(i))) --i;
    const qsizetype digits = lastDigit - i;
    if (digits > 0 && i >= pieceStart && line_.at(i) == '{') {
      if (digits > kMostLiteralDigits)
        Fail(QStringLiteral("the server announced a literal larger than %1")
                 .arg(MegaBytes(limits_.maxLiteralBytes)));
      const qint64 size = line_.mid(i + 1, digits).toLongLong();
      if (size > limits_.maxLiteralBytes)
        Fail(QStringLiteral("the server announced a literal of %1, more than the %2 allowed")
                 .arg(MegaBytes(size), MegaBytes(limits_.maxLiteralBytes)));
      if (responseBytes_ + size > limits_.maxResponseBytes)
        Fail(QStringLiteral("the server sent a response larger than %1")
                 .arg(MegaBytes(limits_.maxResponseBytes)));
      // A '~' before the brace marks a literal8, and the marker is recorded at the tilde so the
      // reader's cursor meets it there.
      const qsizetype marker = (i > pieceStart && line_.at(i - 1) == '~') ? i - 1 : i;
      literalAt_.push_back(marker);
      literals_.emplace_back();
      pieceStart_ = line_.size();
      literalLeft_ = size;
      // A {0} literal leaves literal mode off, so the next bytes are read as text at once.
      inLiteral_ = size > 0;
      return;
    }
  }
  // The response is complete.
  try {
    ResponseReader reader(line_, literals_, literalAt_, limits_.maxDepth);
    ready_.push_back(reader.Read());
  } catch (const ProtocolError&) {
    failed_ = true;
    throw;
  }
  line_.clear();
  literals_.clear();
  literalAt_.clear();
  pieceStart_ = 0;
  responseBytes_ = 0;
}

std::optional<Response> ResponseParser::Next() {
  if (ready_.empty()) return std::nullopt;
  Response response = std::move(ready_.front());
  ready_.pop_front();
  return response;
}

bool ResponseParser::Idle() const {
  return ready_.empty() && line_.isEmpty() && literals_.empty() && !inLiteral_;
}

}  // namespace feedwell::mailstore::imap
