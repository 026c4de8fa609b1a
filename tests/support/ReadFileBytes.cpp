/*
 * Reads a whole file for tests, giving empty bytes whenever opening fails.
 */
#include "support/ReadFileBytes.h"

#include <QFile>

namespace feedwell::test {

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace feedwell::test
