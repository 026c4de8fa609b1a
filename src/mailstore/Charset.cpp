#include "mailstore/Charset.h"

#include <iconv.h>

#include <QStringDecoder>
#include <cerrno>
#include <memory>

namespace feedwell::mailstore {
namespace {

struct IconvCloser {
  void operator()(iconv_t* handle) const {
    iconv_close(*handle);
    delete handle;
  }
};
using IconvHandle = std::unique_ptr<iconv_t, IconvCloser>;

IconvHandle OpenToUtf8(const QByteArray& charset) {
  iconv_t handle = iconv_open("UTF-8", charset.constData());
  if (handle == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(new iconv_t(handle));
}

// Converts with iconv, turning each byte it rejects into U+FFFD and going on.
QString Convert(iconv_t handle, const QByteArray& bytes) {
  QByteArray out;
  out.reserve(bytes.size() * 2 + 16);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    if (result == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      out.append("\xEF\xBF\xBD");  // EILSEQ or a cut sequence at the end: skip one byte
      ++in;
      --inLeft;
      iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Converters such as windows-1255 hold back the last character in case a combining mark
  // follows; the final call without input lets it out.
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(handle, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
  return QString::fromUtf8(out);
}

bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder(bytes);
  return !decoder.hasError();
}

}  // namespace

QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset,
                      const QByteArray& eightBitFallback) {
  const QByteArray name = charset.trimmed().toLower();
  if (!name.isEmpty() && name != "utf-8" && name != "utf8") {
    if (IconvHandle handle = OpenToUtf8(name)) return Convert(*handle, bytes);
  }
  if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes);
  if (IconvHandle handle = OpenToUtf8(eightBitFallback)) return Convert(*handle, bytes);
  if (IconvHandle handle = OpenToUtf8("WINDOWS-1252")) return Convert(*handle, bytes);
  return QString::fromLatin1(bytes);
}

QByteArray GuessEightBitCharset(const QByteArray& text) {
  const auto high = [&](qsizetype i) {
    return i >= 0 && i < text.size() && static_cast<unsigned char>(text.at(i)) >= 0x80;
  };
  qint64 eightBit = 0;
  qint64 paired = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!high(i)) continue;
    // A UTF-8 sequence is two to four 8-bit bytes too: skip those (a lead and its continuations).
    const auto lead = static_cast<unsigned char>(text.at(i));
    const int length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
    bool sequence = length > 0 && i + length <= text.size();
    for (int k = 1; sequence && k < length; ++k)
      sequence = (static_cast<unsigned char>(text.at(i + k)) & 0xC0) == 0x80;
    if (sequence) {
      i += length - 1;
      continue;
    }
    ++eightBit;
    if (high(i - 1) || high(i + 1)) ++paired;
  }
  return eightBit > 0 && paired * 2 > eightBit ? "windows-1251" : "windows-1252";
}

}  // namespace feedwell::mailstore
