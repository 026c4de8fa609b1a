#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace feedwell::test {

// Writes (or appends) `bytes` to `path`, making its folder; a failure fails the running test.
void WriteTestFile(const QString& path, const QByteArray& bytes,
                   QIODevice::OpenMode mode = QIODevice::WriteOnly);

}  // namespace feedwell::test
