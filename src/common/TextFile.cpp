/*
 * Reads and writes the program's text files. Reading goes bytes, then decoding by byte-order mark,
 * then cutting at the first NUL, then CR LF line ends. Writing always adds a UTF-8 mark and
 * replaces the file atomically.
 */
#include "common/TextFile.h"

#include <QStringDecoder>

#include "common/FileSystem.h"
#include "common/Text.h"

namespace feedwell {

QString DecodeByMark(const QByteArray& bytes) {
  QStringConverter::Encoding encoding = QStringConverter::Utf8;
  qsizetype skip = 0;
  // The three marks share no first byte, so the order of the checks does not matter; bytes with no
  // mark are read as UTF-8.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    skip = 3;
  } else if (bytes.startsWith("\xFF\xFE")) {
    encoding = QStringConverter::Utf16LE;
    skip = 2;
  } else if (bytes.startsWith("\xFE\xFF")) {
    encoding = QStringConverter::Utf16BE;
    skip = 2;
  }
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  return decoder(QByteArrayView(bytes.constData() + skip, bytes.size() - skip));
}

QString DecodeText(const QByteArray& bytes) {
  QString text = DecodeByMark(bytes);
  // The cut is made after decoding, so in UTF-16 only a whole zero character ends the text, not a
  // zero byte inside another character.
  const qsizetype nul = text.indexOf(QChar(u'\0'));
  if (nul >= 0) text.truncate(nul);
  return NormalizeLineEnds(text);
}

QString ReadTextFile(const QString& path) {
  // Templates are small; the bound keeps a mistaken choice of file from filling the memory.
  constexpr qint64 kMaxTextFile = 64 * 1024 * 1024;
  return DecodeText(ReadRegularFile(path, kMaxTextFile, QStringLiteral("file")));
}

QByteArray EncodeUtf8WithMark(const QString& text) {
  // The mark is always added, and DecodeByMark drops it again when the file is read back.
  return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void WriteTextFile(const QString& path, const QString& text) {
  WriteFileAtomically(path, EncodeUtf8WithMark(text));
}

}  // namespace feedwell
