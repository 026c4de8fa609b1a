#pragma once

#include <QString>

namespace feedwell::test {

// Copies the folder `from` with everything below it (hidden entries too) to `to`, which is made
// when missing. False when a folder cannot be made or a file cannot be copied.
bool CopyTree(const QString& from, const QString& to);

}  // namespace feedwell::test
