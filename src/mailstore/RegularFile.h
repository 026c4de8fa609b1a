#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "common/Error.h"

// Reading files that a mail store names: the name may have been swapped for a FIFO, a device or a
// directory since it was listed, and its size is whatever a sender made it.
namespace feedwell::mailstore {

// The file was not there (a Maildir message renamed or removed meanwhile).
class FileMissing : public Error {
 public:
  using Error::Error;
};

// An open file descriptor, closed with the object.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  int Release();

 private:
  int fd_;
};

struct OpenedFile {
  FileHandle handle;
  struct stat info {};
};

// Opens `path` for reading without ever blocking: anything but a regular file (a FIFO, a device, a
// socket, a directory) is refused with an Error naming the file and what it is. Raises FileMissing
// when nothing has that name. `what` names the file in messages ("the message file").
OpenedFile OpenRegularFile(const QByteArray& path, const QString& what);

// "<what> <path> is a FIFO (named pipe), not a regular file", for a file of that `mode`.
QString NotRegularFileMessage(const QString& what, const QByteArray& path, mode_t mode);

// Reads the whole file, refusing it when it holds more than `limit` bytes (also when it grew past
// the limit after it was opened). Raises Error naming the file.
QByteArray ReadWholeFile(const OpenedFile& file, const QByteArray& path, const QString& what, qint64 limit);

// "64 MB": a byte limit as the user reads it.
QString Megabytes(qint64 bytes);

}  // namespace feedwell::mailstore
