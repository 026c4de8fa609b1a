#pragma once

#include <QByteArray>
#include <QString>

namespace feedwell::test {

// The file's bytes as they are on disk; empty when it cannot be read (a missing file included).
QByteArray ReadFileBytes(const QString& path);

}  // namespace feedwell::test
