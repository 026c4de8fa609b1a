#include "mailstore/HeaderText.h"

#include <QRegularExpression>

#include "mailstore/Charset.h"

namespace feedwell::mailstore {
namespace {

QByteArray Unfold(const QByteArray& raw) {
  QByteArray out;
  out.reserve(raw.size());
  for (char c : raw) {
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 2047 Q: "_" is a blank and "=" takes exactly two hex digits. An "=" without them is kept as
// written, as GMime and other tolerant readers do ("=+1" is no number, so no control character).
QByteArray DecodeQ(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text.at(i);
    const int high = c == '=' && i + 2 < text.size() ? HexValue(text.at(i + 1)) : -1;
    const int low = high >= 0 ? HexValue(text.at(i + 2)) : -1;
    if (c == '_') {
      out += ' ';
    } else if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsBlank(const QByteArray& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

QString DecodeHeaderText(const QByteArray& raw) {
  static const QRegularExpression encodedWord(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
  const QByteArray text = Unfold(raw).trimmed();
  const QString latin = QString::fromLatin1(text);  // byte offsets stay character offsets

  QString out;
  QByteArray pendingBytes;    // decoded bytes of a run of encoded words in one charset
  QByteArray pendingCharset;  // that run's charset
  auto flush = [&] {
    if (pendingCharset.isNull()) return;
    out += DecodeCharset(pendingBytes, pendingCharset);
    pendingBytes.clear();
    pendingCharset = QByteArray();
  };

  qsizetype from = 0;
  bool previousWasEncoded = false;
  auto it = encodedWord.globalMatch(latin);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const QByteArray gap = text.mid(from, match.capturedStart() - from);
    if (!(previousWasEncoded && IsBlank(gap))) {
      flush();
      out += DecodeCharset(gap, QByteArray());
    }
    QByteArray charset = match.captured(1).toLatin1();
    charset = charset.left(charset.indexOf('*') < 0 ? charset.size() : charset.indexOf('*')).toLower();
    const QByteArray payload = match.captured(3).toLatin1();
    QByteArray bytes;
    if (match.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0) {
      auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) {  // not base64 after all: keep the word as written
        flush();
        out += match.captured(0);
        from = match.capturedEnd();
        previousWasEncoded = false;
        continue;
      }
      bytes = *decoded;
    } else {
      bytes = DecodeQ(payload);
    }
    if (charset != pendingCharset) flush();
    pendingCharset = charset;
    pendingBytes += bytes;
    from = match.capturedEnd();
    previousWasEncoded = true;
  }
  flush();
  out += DecodeCharset(text.mid(from), QByteArray());
  // A NUL (obsolete syntax allows it) must not end the text for a reader that stops at one.
  out.replace(QChar(0), QChar(QChar::ReplacementCharacter));
  return out;
}

}  // namespace feedwell::mailstore
