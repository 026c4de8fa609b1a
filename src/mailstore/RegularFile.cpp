/*
 * Opens a named file read-only without blocking, then uses fstat on the open descriptor to make
 * sure it is a regular file. It can read such a file whole under a byte limit, and every failure
 * becomes an Error that names the file. FileHandle owns the descriptor and closes it on
 * destruction or move assignment. OpenedFile pairs the handle with the stat data, which
 * ReadWholeFile uses to refuse an oversized file before reading it.
 */
#include "mailstore/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mailstore/FileNames.h"

namespace feedwell::mailstore {
namespace {

QString SystemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The phrase NotRegularFileMessage puts after "is"; the tests are tried in this order.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

}  // namespace

// The self-move check stops a handle from closing its own descriptor. Otherwise it closes its
// current descriptor before taking over the other's.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives up ownership and leaves -1, so the destructor closes nothing.
int FileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

OpenedFile OpenRegularFile(const QByteArray& path, const QString& what) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, for ever.
  OpenedFile file{FileHandle(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), {}};
  if (file.handle.get() < 0) {
    // errno is saved before building the message, since later calls may overwrite it.
    const int error = errno;
    if (error == ENOENT)
      throw FileMissing(QStringLiteral("%1 %2 no longer exists").arg(what, DisplayFileName(path)));
    throw Error(
        QStringLiteral("%1 %2 cannot be opened: %3").arg(what, DisplayFileName(path), SystemError(error)));
  }
  // fstat looks at the descriptor, not the path, so the type checked is that of the file actually
  // opened, even if the name was swapped meanwhile.
  if (::fstat(file.handle.get(), &file.info) != 0)
    throw Error(
        QStringLiteral("%1 %2 cannot be read: %3").arg(what, DisplayFileName(path), SystemError(errno)));
  if (!S_ISREG(file.info.st_mode)) throw Error(NotRegularFileMessage(what, path, file.info.st_mode));
  return file;
}

QString NotRegularFileMessage(const QString& what, const QByteArray& path, mode_t mode) {
  return QStringLiteral("%1 %2 is %3, not a regular file")
      .arg(what, DisplayFileName(path), QLatin1String(KindOf(mode)));
}

QByteArray ReadWholeFile(const OpenedFile& file, const QByteArray& path, const QString& what, qint64 limit) {
  const auto tooLarge = [&] {
    return Error(
        QStringLiteral("%1 %2 is larger than %3").arg(what, DisplayFileName(path), Megabytes(limit)));
  };
  // The stat size refuses a file early. The check in the loop also catches a file that grew after
  // fstat, or whose reported size was wrong.
  if (file.info.st_size > limit) throw tooLarge();
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(file.info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.handle.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error(
          QStringLiteral("%1 %2 cannot be read: %3").arg(what, DisplayFileName(path), SystemError(errno)));
    }
    if (got == 0) break;
    if (bytes.size() + got > limit) throw tooLarge();
    bytes.append(buffer, static_cast<qsizetype>(got));
  }
  return bytes;
}

// Integer division: a limit of 1.5 MB reads "1 MB".
QString Megabytes(qint64 bytes) {
  return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

}  // namespace feedwell::mailstore
