/*
 * Writes test fixture files, creating missing parent folders first; each failing ASSERT returns
 * early and fails the current test.
 */
#include "support/WriteTestFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace feedwell::test {

void WriteTestFile(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(mode)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

}  // namespace feedwell::test
