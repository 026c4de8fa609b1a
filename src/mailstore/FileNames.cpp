/*
 * Turns a file name's raw bytes into a QString identifier and back without loss. A name that is
 * well-formed UTF-8 and holds no U+FFFD is its own text. Otherwise each byte of a malformed
 * sequence, and each byte of an encoded U+FFFD, becomes U+FFFD followed by two uppercase hex
 * digits, so U+FFFD in an identifier always starts an escape. FileNameOfId undoes this and rejects
 * any string that FileNameId would not produce. DisplayFileName is only for showing a name.
 */
#include "mailstore/FileNames.h"

#include <QFile>
#include <algorithm>

namespace feedwell::mailstore {
namespace {

constexpr char16_t kEscape = u'\uFFFD';

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at `at` (Unicode table 3-7), or 0.
int CharacterLength(const QByteArray& bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
  const unsigned char lead = byte(at);
  const qsizetype left = bytes.size() - at;
  if (lead < 0x80) return 1;
  // C0 and C1 are not accepted, as they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(byte(at + 1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !IsContinuation(byte(at + 2))) return 0;
    const unsigned char second = byte(at + 1);
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return second >= low && second <= high ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !IsContinuation(byte(at + 2)) || !IsContinuation(byte(at + 3))) return 0;
    const unsigned char second = byte(at + 1);
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return second >= low && second <= high ? 4 : 0;
  }
  return 0;
}

bool IsEncodedEscape(const QByteArray& bytes, qsizetype at, int length) {
  // A real U+FFFD in the name is escaped too, since it could not otherwise be told from an escape.
  return length == 3 && bytes.mid(at, 3) == "\xEF\xBF\xBD";
}

void AppendEscaped(QString& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += QChar(kEscape);
  out += QLatin1Char(kHex[byte >> 4]);
  out += QLatin1Char(kHex[byte & 0xF]);
}

int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  // Only uppercase digits are accepted, since AppendEscaped writes only those.
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

}  // namespace

QString FileNameId(const QByteArray& name) {
  bool plain = true;
  for (qsizetype i = 0; i < name.size() && plain;) {
    const int length = CharacterLength(name, i);
    plain = length > 0 && !IsEncodedEscape(name, i, length);
    i += length;
  }
  // Most names take this path and are returned as their UTF-8 text.
  if (plain) return QString::fromUtf8(name);

  QString out;
  out.reserve(name.size() * 3);
  for (qsizetype i = 0; i < name.size();) {
    const int length = CharacterLength(name, i);
    if (length > 0 && !IsEncodedEscape(name, i, length)) {
      out += QString::fromUtf8(name.constData() + i, length);
      i += length;
    } else {
      for (int k = 0; k < std::max(length, 1); ++k)
        AppendEscaped(out, static_cast<unsigned char>(name.at(i + k)));
      i += std::max(length, 1);
    }
  }
  return out;
}

std::optional<QByteArray> FileNameOfId(const QString& id) {
  QByteArray name;
  name.reserve(id.size());
  qsizetype plainFrom = 0;
  for (qsizetype i = 0; i < id.size(); ++i) {
    if (id.at(i) != QChar(kEscape)) continue;
    // An escape needs two more characters after it.
    if (i + 2 >= id.size()) return std::nullopt;
    const int high = HexDigit(id.at(i + 1));
    const int low = HexDigit(id.at(i + 2));
    if (high < 0 || low < 0) return std::nullopt;
    name += id.mid(plainFrom, i - plainFrom).toUtf8();
    name += static_cast<char>(high * 16 + low);
    i += 2;
    plainFrom = i + 1;
  }
  name += id.mid(plainFrom).toUtf8();
  // Only the one identifier a name maps to finds it ("\uFFFD41" is not another spelling of "A").
  if (FileNameId(name) != id) return std::nullopt;
  return name;
}

QString DisplayFileName(const QByteArray& name) {
  return QFile::decodeName(name);
}

}  // namespace feedwell::mailstore
