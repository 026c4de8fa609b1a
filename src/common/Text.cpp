/*
 * Provides text helpers that work on UTF-16 code units: trimming, splitting and joining lines with
 * CR LF, normalising line ends, escaping for terminals and HTML, replacing placeholders and
 * parsing integers. Line handling treats CR LF, a lone CR and a lone LF as one break each.
 */
#include "common/Text.h"

#include <algorithm>
#include <cctype>

namespace feedwell {

QString Trim(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  qsizetype i = 0;
  const qsizetype size = text.size();
  while (i < size) {
    const char16_t c = text.at(i).unicode();
    // A NUL ends the text: "ab\0cd" gives ["ab"].
    if (c == 0) break;
    if (c == u'\r' || c == u'\n') {
      lines.append(text.mid(start, i - start));
      // CR LF counts as one break: "a\r\nb" gives ["a","b"], while "a\n\nb" gives ["a","","b"].
      if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ++i;
      start = ++i;
      continue;
    }
    ++i;
  }
  // A text ending in a break adds no empty line: "a\n" gives ["a"], and "" gives no lines.
  if (i > start) lines.append(text.mid(start, i - start));
  return lines;
}

QString JoinLines(const QStringList& lines) {
  QString out;
  qsizetype total = 0;
  // The +2 reserves room for the CR LF appended after each line.
  for (const QString& line : lines) total += line.size() + 2;
  out.reserve(total);
  for (const QString& line : lines) {
    out += line;
    out += QStringLiteral("\r\n");
  }
  return out;
}

QString NormalizeLineEnds(const QString& text) {
  QString out;
  // The reserve leaves room for about one added LF per 16 characters.
  out.reserve(text.size() + text.size() / 16);
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = text.at(i);
    if (c == u'\r') {
      out += QStringLiteral("\r\n");
      // A CR already followed by LF stays one break; "a\rb\n" becomes "a\r\nb\r\n".
      if (i + 1 < size && text.at(i + 1) == u'\n') ++i;
    } else if (c == u'\n') {
      out += QStringLiteral("\r\n");
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

bool NeedsTerminalEscape(char16_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString TerminalSafe(const QString& text, LineBreaks breaks) {
  const auto unsafe = [breaks](QChar c) {
    // Only LF is spared, and only with Keep; a CR is always escaped.
    return NeedsTerminalEscape(c.unicode()) && !(c == u'\n' && breaks == LineBreaks::Keep);
  };
  // When nothing needs escaping, the text is returned as it is, without building a copy.
  if (std::none_of(text.begin(), text.end(), unsafe)) return text;
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  QString out;
  out.reserve(text.size() + 16);
  for (const QChar c : text) {
    if (!unsafe(c)) {
      out += c;
      continue;
    }
    const char16_t code = c.unicode();
    const bool wide = code > 0xff;
    out += u'\\';
    out += wide ? u'u' : u'x';
    for (int shift = wide ? 12 : 4; shift >= 0; shift -= 4) out += QChar(kHex[(code >> shift) & 0xf]);
  }
  return out;
}

QString HtmlEscape(const QString& text) {
  return text.toHtmlEscaped();
}

QString ReplaceIgnoringCase(const QString& text, const QString& name, const QString& value) {
  if (name.isEmpty()) return text;
  QString out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive);
    if (at < 0) break;
    out += QStringView(text).mid(from, at - from);
    out += value;
    // The search resumes in `text` right after the match, so the inserted value is never scanned;
    // "{a}{A}" with name "{a}" and value "{a}" gives "{a}{a}".
    from = at + name.size();
  }
  // With no match, the original string is returned without a copy.
  if (from == 0) return text;
  out += QStringView(text).mid(from);
  return out;
}

bool ParseInteger(const QString& text, qint64* value) {
  bool ok = false;
  qint64 parsed = 0;
  // Exactly "0x" is not longer than two characters, so it goes to the decimal branch, which
  // refuses it.
  if (text.size() > 2 && (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))) {
    // Only hex digits may follow the prefix: no sign and no blank, which the conversion would allow.
    const QStringView digits = QStringView(text).mid(2);
    const bool allHex = std::all_of(digits.begin(), digits.end(),
                                    [](QChar c) { return isxdigit(c.unicode()) && c.unicode() < 0x80; });
    if (!allHex) return false;
    parsed = digits.toLongLong(&ok, 16);
  } else {
    // The conversion sets ok to false when the value overflows qint64 or the text has trailing
    // characters.
    parsed = text.toLongLong(&ok, 10);
  }
  if (!ok) return false;
  *value = parsed;
  return true;
}

}  // namespace feedwell
