#pragma once

#include <QByteArray>
#include <QString>

namespace feedwell::mailstore {

// Decodes bytes in the named charset. An empty or unknown charset means UTF-8 when the bytes are
// valid UTF-8, else `eightBitFallback` (windows-1252 unless told: the usual encoding of stray 8-bit
// text); bytes invalid in the charset become U+FFFD. Never fails.
QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset,
                      const QByteArray& eightBitFallback = "windows-1252");

// The likelier single-byte charset of 8-bit text that names none: "windows-1251" when its 8-bit
// bytes mostly stand next to each other, as the letters of Cyrillic words do, else "windows-1252",
// whose accented letters mostly stand among ASCII ones. Bytes that form valid UTF-8 are not counted.
QByteArray GuessEightBitCharset(const QByteArray& text);

}  // namespace feedwell::mailstore
