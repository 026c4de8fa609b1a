#pragma once

#include <QByteArray>
#include <QString>

#include "common/Error.h"

namespace feedwell {

// A failed write, with the reason apart so that a caller can put it in words of its own.
class WriteError : public Error {
 public:
  WriteError(const QString& path, const QString& reason)
      : Error(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, reason)), reason_(reason) {}
  const QString& reason() const { return reason_; }

 private:
  QString reason_;
};

// What stands at a path, without following a symbolic link at the path itself.
enum class PathKind { Missing, RegularFile, Directory, SymbolicLink, Other };
PathKind InspectPath(const QString& path);

// The system's text for an errno value ("No space left on device").
QString SystemErrorText(int error);

// Reads a whole regular file of at most `maxBytes`. A FIFO, device or socket is refused before any
// read (it is opened without blocking and checked), so a file swapped for one never hangs a run.
// Raises Error "Cannot read the <what> "<path>": <reason>".
QByteArray ReadRegularFile(const QString& path, qint64 maxBytes, const QString& what);

// Writes bytes atomically: a temporary file with a unique name beside `path` is written, flushed to
// the disk and renamed over it, then the folder is flushed, so a crash or a failed write leaves
// either the old file or the new one, whole, and two processes never share a temporary file. An
// existing file keeps its access rights. A symbolic link, folder or other non-file at `path` is
// refused rather than written through. Every step is checked: raises WriteError
// "Cannot write the file "<path>": <reason>" and leaves the earlier file as it was.
// OwnerOnly: the file is made readable and writable by its owner alone from its first byte on
// (caches of mail, tokens), whatever the rights of an earlier file.
enum class FileAccess { KeepOrDefault, OwnerOnly };
void WriteFileAtomically(const QString& path, const QByteArray& bytes,
                         FileAccess access = FileAccess::KeepOrDefault);

// Removes temporary files of WriteFileAtomically for `path` that a killed process left behind.
// Only safe while the home lock is held, when no other save can be running.
void RemoveStaleTemporaries(const QString& path);

// Flushes a folder's entries to the disk, so that a rename in it survives a power cut. Raises Error
// with the reason on failure.
void SyncDirectory(const QString& dir);

// A file's identity and state, to tell whether another process replaced it since it was read.
struct FileSignature {
  bool exists = false;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;
  bool operator==(const FileSignature&) const = default;
};
FileSignature SignatureOf(const QString& path);

}  // namespace feedwell
