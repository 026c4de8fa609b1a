/*
 * Recognises where mbox messages start and reads what a message's header block says without a MIME
 * parser. StartsMessage decides boundaries from a "From " line and the header-like line after it.
 * SummariseHeaders walks the header lines once. It collects the Thunderbird hidden flags and, when
 * identity is asked for, the first usable Message-ID, the topmost Received, the Date, and a
 * SHA-256 over the fields that clients do not rewrite; EntryIdOf turns these into an id. The rest
 * parses the date of a "From " line, takes the date part of a Received field and undoes ">From "
 * quoting.
 */
#include "mailstore/MboxFormat.h"

#include <QCryptographicHash>
#include <QList>
#include <QTimeZone>
#include <cstring>

namespace feedwell::mailstore::mbox {
namespace {

constexpr qsizetype kLongestMessageId = 998;  // the longest line RFC 5322 allows

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// RFC 5322 ftext: printable US-ASCII but ':'.
bool IsFieldNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes 33 to 126 are the visible US-ASCII characters, so spaces, control bytes and bytes above
  // 127 end a name.
  return u >= 33 && u <= 126 && c != ':';
}

// The length of the field name at `line` when the line is a header field ("Name:" or, in the
// obsolete syntax, "Name :"); -1 when it is not, or when `end` comes before that is known.
qsizetype FieldNameLength(const char* line, const char* end) {
  const char* p = line;
  while (p < end && p - line <= kLongestFieldName && IsFieldNameChar(*p)) ++p;
  const qsizetype length = p - line;
  if (length == 0 || length > kLongestFieldName) return -1;
  while (p < end && IsBlank(*p)) ++p;
  // Blanks between the name and the colon are allowed. A line whose bytes run out before the colon
  // gives -1, even if more of it would follow in the file.
  return p < end && *p == ':' ? length : -1;
}

QByteArray WithoutLineEnd(const char* begin, const char* end) {
  while (end > begin && (end[-1] == '\r' || end[-1] == '\n')) --end;
  return QByteArray(begin, end - begin);
}

bool HasFlag(QByteArrayView hexValue, unsigned long flag) {
  bool ok = false;
  // Reads at most the first eight hex digits of the trimmed value. "0009" gives 9, and 9 & 0x0008
  // is set; text that is not hex makes ok false and yields no flag.
  const unsigned long value =
      hexValue.trimmed().first(std::min<qsizetype>(8, hexValue.trimmed().size())).toULong(&ok, 16);
  return ok && (value & flag) != 0;
}

// A field name compared without regard to letter case; `lowerName` is in lower case.
bool IsNamed(QByteArrayView name, const char* lowerName) {
  const auto length = static_cast<qsizetype>(std::strlen(lowerName));
  // The sizes are compared first, so a name that only begins with `lowerName` does not match.
  return name.size() == length && qstrnicmp(name.data(), lowerName, static_cast<size_t>(length)) == 0;
}

// Fields that mail clients rewrite in place while they keep a message: flags, counts, keywords.
bool IsRewrittenField(const QByteArray& lowerName) {
  static const char* const kNames[] = {"status",         "x-status", "x-keywords", "x-uid",
                                       "content-length", "lines",    "x-imap",     "x-imapbase"};
  // Every X-Mozilla-* field counts as rewritten, whatever follows the prefix.
  if (lowerName.startsWith("x-mozilla-")) return true;
  for (const char* name : kNames) {
    if (lowerName == name) return true;
  }
  return false;
}

QByteArray MessageIdOf(const QByteArray& value) {
  // simplified collapses the whitespace left by unfolding. The text between the first '<' and the
  // next '>' is taken when both exist, and otherwise the whole value; "  <a@b> (note)" gives
  // "a@b".
  QByteArray id = value.simplified();
  const qsizetype open = id.indexOf('<');
  const qsizetype close = open < 0 ? -1 : id.indexOf('>', open);
  if (open >= 0 && close > open) id = id.mid(open + 1, close - open - 1).trimmed();
  // An empty or overlong id yields none, so EntryIdOf falls back to the header digest.
  if (id.isEmpty() || id.size() > kLongestMessageId) return {};
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return {};  // an id must be printable text, one-to-one with its bytes
  }
  return id;
}

int MonthNumber(const QByteArray& name) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  // Only the first three letters count, in any case: "January" and "JAN" both give 1. Unknown text
  // gives 0.
  const QByteArray lower = name.left(3).toLower();
  for (int i = 0; i < 12; ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return 0;
}

bool IsWeekday(const QByteArray& name) {
  static const char* const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // Matches on the first three letters, in any case, as MonthNumber does.
  const QByteArray lower = name.left(3).toLower();
  for (const char* day : kDays) {
    if (lower == day) return true;
  }
  return false;
}

// "+0100" → seconds east of UTC; none when the token is no numeric zone.
std::optional<int> NumericZone(const QByteArray& token) {
  if (token.size() != 5 || (token[0] != '+' && token[0] != '-')) return std::nullopt;
  bool ok = false;
  const int hhmm = token.mid(1).toInt(&ok);
  if (!ok) return std::nullopt;
  // The digits are read as hhmm. "+0530" gives 5 × 3600 + 30 × 60 = 19800, and "-0800" gives
  // -28800.
  const int seconds = (hhmm / 100) * 3600 + (hhmm % 100) * 60;
  return token[0] == '-' ? -seconds : seconds;
}

}  // namespace

bool StartsMessage(const char* line, const char* end) {
  // Needs the five bytes of "From " at the line start.
  if (end - line < 5 || std::memcmp(line, "From ", 5) != 0) return false;
  const qint64 span = std::min<qint64>(end - line, kLongestFromLine);
  // The "From " line must end within kLongestFromLine bytes, or within the bytes given if fewer.
  const char* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(span)));
  if (!newline) return false;
  // The following line must carry a field name and a colon. FieldNameLength gives -1 when the
  // bytes end first, which is why callers pass kLookahead bytes.
  return FieldNameLength(newline + 1, end) > 0;
}

bool LooksLikeMbox(const QByteArray& head) {
  return StartsMessage(head.constData(), head.constData() + head.size());
}

HeaderSummary SummariseHeaders(const char* message, const char* end, bool identity) {
  HeaderSummary summary;
  const char* newline =
      static_cast<const char*>(std::memchr(message, '\n', static_cast<size_t>(end - message)));
  if (!newline) return summary;
  // Skips "From " (fewer bytes when the line is shorter) and strips the line end.
  if (identity) summary.fromLine = WithoutLineEnd(message + std::min<qint64>(5, newline - message), newline);
  QCryptographicHash digest(QCryptographicHash::Sha256);
  // Records which field's value is being gathered across folded lines until the next field or the
  // end of the block.
  enum class Kept { None, MessageId, Received, Date } kept = Kept::None;
  bool hashed = false;
  QByteArray value;
  // Runs when a new field starts and once after the loop. Received and Date keep the first such
  // field because `kept` is set only while they are empty. A Message-ID that MessageIdOf rejects
  // leaves messageId empty, so a later Message-ID field is tried.
  const auto finishField = [&] {
    if (kept == Kept::MessageId && summary.messageId.isEmpty()) summary.messageId = MessageIdOf(value);
    if (kept == Kept::Received) summary.received = value.simplified();
    if (kept == Kept::Date) summary.date = value.simplified();
    kept = Kept::None;
    value.clear();
  };
  for (const char* p = newline + 1; p < end;) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    // A line cut off by `end` is not read, and `complete` stays false.
    if (!lineEnd) break;  // the block goes on past the bytes at hand
    const char* contentEnd = lineEnd;
    if (contentEnd > p && contentEnd[-1] == '\r') --contentEnd;
    const QByteArrayView line(p, contentEnd - p);
    p = lineEnd + 1;
    // The blank line that ends the header block.
    if (line.isEmpty()) {
      summary.complete = true;
      break;
    }
    // A folded line joins its field's value after a space. `hashed` is not reset here, so it is
    // hashed exactly when its field is.
    if (IsBlank(line.front())) {  // a folded line continues the field before it
      if (kept != Kept::None) value += ' ' + line.toByteArray();
    } else {
      const qsizetype nameLength = FieldNameLength(line.data(), line.data() + line.size());
      // A line that is neither a field nor a fold ends the block, and the summary is marked
      // complete all the same.
      if (nameLength < 0) {  // the body starts without a blank line
        summary.complete = true;
        break;
      }
      finishField();
      const QByteArrayView name = line.first(nameLength);
      // A field name cannot hold ':', so the first ':' is the one after the name and any blanks.
      const QByteArrayView fieldValue = line.sliced(line.indexOf(':') + 1);
      // The hidden flags are checked whether or not identity is asked for.
      if (IsNamed(name, "x-mozilla-status") && HasFlag(fieldValue, 0x0008)) summary.hidden = true;
      if (IsNamed(name, "x-mozilla-status2") && HasFlag(fieldValue, 0x00200000)) summary.hidden = true;
      if (identity) {
        // Decided per field. With identity false, `hashed` stays false and nothing is hashed.
        hashed = !IsRewrittenField(name.toByteArray().toLower());
        if (IsNamed(name, "message-id") && summary.messageId.isEmpty()) kept = Kept::MessageId;
        if (IsNamed(name, "received") && summary.received.isEmpty()) kept = Kept::Received;
        if (IsNamed(name, "date") && summary.date.isEmpty()) kept = Kept::Date;
        if (kept != Kept::None) value = fieldValue.toByteArray();
      }
    }
    if (hashed) {
      // Each line is hashed without its CR and then with "\n", so one message stored with LF or
      // with CR LF line ends gives the same digest.
      digest.addData(line);
      digest.addData(QByteArrayView("\n"));
    }
  }
  // Flushes the last field, whether the block ended with a blank line, a body line or the bytes at
  // hand.
  finishField();
  if (identity) summary.identityDigest = digest.result();
  return summary;
}

QByteArray EntryIdOf(const HeaderSummary& summary) {
  if (!summary.messageId.isEmpty()) return summary.messageId;
  // Takes the first 32 hex characters, the first 128 bits of the SHA-256.
  return summary.identityDigest.toHex().left(32);
}

std::optional<QDateTime> FromLineDate(const QByteArray& fromLine) {
  const QList<QByteArray> tokens = fromLine.simplified().split(' ');
  // Tries each token as the weekday, so a sender of any number of tokens may come before it. Five
  // tokens must remain from that position: weekday, month, day, time, then a zone or the year.
  for (qsizetype i = 0; i + 4 < tokens.size(); ++i) {
    if (!IsWeekday(tokens[i]) || MonthNumber(tokens[i + 1]) == 0) continue;
    bool ok = false;
    const int day = tokens[i + 2].toInt(&ok);
    if (!ok) continue;
    const QTime time =
        QTime::fromString(QString::fromLatin1(tokens[i + 3]),
                          tokens[i + 3].count(':') == 2 ? QStringLiteral("H:m:s") : QStringLiteral("H:m"));
    std::optional<int> zone = NumericZone(tokens[i + 4]);
    // A numeric zone right after the time puts the year one token later; otherwise the zone may
    // follow the year.
    const qsizetype yearAt = zone ? i + 5 : i + 4;
    if (yearAt >= tokens.size()) continue;
    if (!zone && yearAt + 1 < tokens.size()) zone = NumericZone(tokens[yearAt + 1]);
    const int year = tokens[yearAt].toInt(&ok);
    const QDate date(year, MonthNumber(tokens[i + 1]), day);
    // `ok` here is the result for the year, since the day was checked above. An impossible date or
    // time tries the next position.
    if (!ok || !date.isValid() || !time.isValid()) continue;
    QDateTime value = zone ? QDateTime(date, time, QTimeZone(*zone)) : QDateTime(date, time, Qt::LocalTime);
    // A zone-less date is taken as local time; each result is returned in local time.
    if (value.isValid()) return value.toLocalTime();
  }
  return std::nullopt;
}

QByteArray ReceivedDatePart(const QByteArray& received) {
  // The text after the last ';', trimmed; a field without ';' gives an empty result.
  const qsizetype semicolon = received.lastIndexOf(';');
  return semicolon < 0 ? QByteArray() : received.mid(semicolon + 1).trimmed();
}

QByteArray UnquoteFromLines(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  qsizetype lineStart = 0;
  while (lineStart < text.size()) {
    qsizetype lineEnd = text.indexOf('\n', lineStart);
    // Each line keeps its '\n', and the last line may have none.
    lineEnd = lineEnd < 0 ? text.size() : lineEnd + 1;
    qsizetype quotes = lineStart;
    while (quotes < lineEnd && text.at(quotes) == '>') ++quotes;
    // At least one '>' must be followed by "From ". ">>From x" becomes ">From x", while "From x"
    // and ">Fromage" stay as they are.
    const bool quoted = quotes > lineStart && lineEnd - quotes >= 5 &&
                        std::memcmp(text.constData() + quotes, "From ", 5) == 0;
    // Copies the line without its first byte, the '>' being removed.
    out.append(text.constData() + lineStart + (quoted ? 1 : 0), lineEnd - lineStart - (quoted ? 1 : 0));
    lineStart = lineEnd;
  }
  return out;
}

}  // namespace feedwell::mailstore::mbox
