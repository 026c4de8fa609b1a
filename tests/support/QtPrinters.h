#pragma once
// Readable QString and QByteArray values in GoogleTest's failure messages ("text", not a list of
// code units). Found by argument-dependent lookup, so they live where Qt's classes do.

#include <QByteArray>
#include <QString>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
  *out << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE
