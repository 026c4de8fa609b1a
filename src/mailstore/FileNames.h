#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// File names are bytes; identifiers are text. Most names are UTF-8, but a name may hold any byte
// but '/' and NUL, and such a name must still be listed, read and found again by its identifier.
namespace feedwell::mailstore {

// The identifier text of a file name or relative path. A name that is valid UTF-8 (and holds no
// U+FFFD) is its own text, so identifiers of ordinary names never change. Otherwise every byte that
// is not part of a well-formed UTF-8 character, and every byte of an encoded U+FFFD, is written as
// U+FFFD followed by its value in two upper-case hex digits. The mapping is one-to-one.
QString FileNameId(const QByteArray& name);

// The file name whose identifier is `id`, or none when no name has that identifier.
std::optional<QByteArray> FileNameOfId(const QString& id);

// A file name as the user reads it (invalid bytes shown as U+FFFD); for messages, not for lookups.
QString DisplayFileName(const QByteArray& name);

}  // namespace feedwell::mailstore
