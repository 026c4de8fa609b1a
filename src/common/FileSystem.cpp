#include "common/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

#include "common/Error.h"

namespace feedwell {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result: a failed close can be the first sign of a failed write.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

QByteArray Local(const QString& path) {
  return QFile::encodeName(path);
}

QString Absolute(const QString& path) {
  return QFileInfo(path).absoluteFilePath();
}

// ".<name>.tmp-" + random: hidden, so that no listing of the folder takes it for a real file.
QString TemporaryPrefix(const QString& path) {
  const QFileInfo info(path);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".tmp-");
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}

}  // namespace

PathKind InspectPath(const QString& path) {
  struct stat info {};
  if (::lstat(Local(path).constData(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  if (S_ISLNK(info.st_mode)) return PathKind::SymbolicLink;
  return PathKind::Other;
}

QString SystemErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray ReadRegularFile(const QString& path, qint64 maxBytes, const QString& what) {
  const auto fail = [&](const QString& reason) -> Error {
    return Error(QStringLiteral("Cannot read the %1 \"%2\": %3").arg(what, Absolute(path), reason));
  };
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever.
  Descriptor fd(::open(Local(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw fail(SystemErrorText(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw fail(SystemErrorText(errno));
  if (S_ISDIR(info.st_mode)) throw fail(QStringLiteral("it is a folder, not a file."));
  if (!S_ISREG(info.st_mode)) throw fail(QStringLiteral("it is not a regular file (a pipe or a device)."));
  if (info.st_size > maxBytes) {
    throw fail(
        QStringLiteral("it is too large (%1 bytes; at most %2 are read).").arg(info.st_size).arg(maxBytes));
  }
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(info.st_size));
  qint64 done = 0;
  // The file may grow while it is read; what lies beyond the size seen at the start is not taken,
  // which also keeps the read bounded.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(SystemErrorText(errno));
    }
    if (n == 0) break;  // cut short while read
    done += n;
  }
  bytes.truncate(static_cast<qsizetype>(done));
  return bytes;
}

void SyncDirectory(const QString& dir) {
  Descriptor fd(::open(Local(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    // Some file systems cannot flush a folder at all; that is no failure of the save.
    if (errno == EINVAL || errno == ENOTSUP) return;
    throw Error(
        QStringLiteral("Cannot flush the folder \"%1\" to the disk: %2").arg(dir, SystemErrorText(errno)));
  }
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access) {
  const QString target = Absolute(path);
  const auto fail = [&](const QString& reason) { return WriteError(target, reason); };
  struct stat old {};
  const bool exists = ::lstat(Local(target).constData(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    throw fail(
        QStringLiteral("it is a symbolic link, and Feedwell never writes through a link. Remove the link "
                       "(or make the file it points to a link to this one)."));
  }
  if (exists && S_ISDIR(old.st_mode)) throw fail(QStringLiteral("it is a folder."));
  if (exists && !S_ISREG(old.st_mode))
    throw fail(QStringLiteral("it is not a regular file (a pipe or a device)."));

  const QString prefix = TemporaryPrefix(target);
  QString temporary;
  Descriptor fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temporary = prefix + QString::number(QRandomGenerator::global()->generate64(), 36);
    // 0666 less the umask, as any new file; an existing file's rights are copied below.
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    const int opened =
        ::open(Local(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (opened >= 0) {
      fd.Reset(opened);
    } else if (errno != EEXIST) {
      const int error = errno;
      if (error == ENOENT) throw fail(QStringLiteral("its folder does not exist."));
      throw fail(SystemErrorText(error));
    }
  }
  if (fd.get() < 0) throw fail(QStringLiteral("no temporary file could be made beside it."));

  const QByteArray temporaryName = Local(temporary);
  const auto failAndRemove = [&](int error) {
    ::unlink(temporaryName.constData());
    return fail(SystemErrorText(error));
  };
  if (!WriteAll(fd.get(), bytes)) throw failAndRemove(errno);
  if (access == FileAccess::KeepOrDefault && exists && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    throw failAndRemove(errno);
  if (::fsync(fd.get()) != 0) throw failAndRemove(errno);
  if (fd.Close() != 0) throw failAndRemove(errno);
  // rename() replaces the entry itself: a link put there after the check above is replaced, never
  // followed.
  if (::rename(temporaryName.constData(), Local(target).constData()) != 0) throw failAndRemove(errno);
  try {
    SyncDirectory(QFileInfo(target).absolutePath());
  } catch (const Error& e) {
    throw fail(e.message());
  }
}

void RemoveStaleTemporaries(const QString& path) {
  const QString prefix = TemporaryPrefix(Absolute(path));
  const QFileInfo info(prefix);
  const QString folder = info.absolutePath();
  const QString namePrefix = info.fileName();
  const QStringList names = QDir(folder).entryList(
      {namePrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString& name : names) ::unlink(Local(folder + u'/' + name).constData());
}

FileSignature SignatureOf(const QString& path) {
  struct stat info {};
  FileSignature signature;
  if (::stat(Local(path).constData(), &info) != 0) return signature;
  signature.exists = true;
  signature.device = info.st_dev;
  signature.inode = info.st_ino;
  signature.size = info.st_size;
  signature.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return signature;
}

}  // namespace feedwell
