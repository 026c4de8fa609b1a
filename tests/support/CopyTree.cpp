/*
 * Walks every entry below from, hidden and system ones included, and rebuilds each one under to by
 * swapping the from prefix of its path. It stops at the first folder or copy that fails.
 */
#include "support/CopyTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace feedwell::test {

bool CopyTree(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) return false;
  QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QString target = to + source.mid(from.size());
    if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(source, target)) return false;
  }
  return true;
}

}  // namespace feedwell::test
