/*
 * Keeps one home lock per process on top of flock. A process-wide registry maps each folder's
 * device:inode key to one open descriptor and a hold count. The constructor opens the folder and
 * makes its key. It then either raises the count or polls a non-blocking flock until the wait time
 * runs out. The destructor lowers the count and closes the descriptor at zero. The wait time and
 * the pump are copied under the mutex, so the mutex is not held while the constructor sleeps.
 */
#include "common/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <map>
#include <mutex>

#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Home.h"

namespace feedwell {
namespace {

struct Held {
  int fd = -1;
  int count = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<QString, Held> held;  // by the folder's device and inode, so two spellings are one home
  std::chrono::milliseconds wait{10000};
  std::function<void()> pump;
};

Registry& TheRegistry() {
  // A function-local static, built on first use, so it exists before any lock is taken.
  static Registry registry;
  return registry;
}

constexpr std::chrono::milliseconds kRetryInterval{50};

}  // namespace

void HomeLock::SetWaitTime(std::chrono::milliseconds wait) {
  Registry& r = TheRegistry();
  const std::lock_guard guard(r.mutex);
  r.wait = wait;
}

std::chrono::milliseconds HomeLock::WaitTime() {
  Registry& r = TheRegistry();
  const std::lock_guard guard(r.mutex);
  return r.wait;
}

void HomeLock::SetWaitPump(std::function<void()> pump) {
  Registry& r = TheRegistry();
  const std::lock_guard guard(r.mutex);
  r.pump = std::move(pump);
}

HomeLock::HomeLock(const QString& homeDir) {
  const QString dir = QDir(homeDir).absolutePath();
  // O_DIRECTORY makes a non-folder fail with ENOTDIR. O_CLOEXEC keeps the descriptor, and with it
  // the lock, from passing to programs this process starts.
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      throw Error(MissingHomeMessage(dir));
    }
    if (error == ENOTDIR) throw Error(QStringLiteral("The home folder \"%1\" is not a folder.").arg(dir));
    throw Error(QStringLiteral("Cannot open the home folder \"%1\": %2").arg(dir, SystemErrorText(error)));
  }
  struct stat info {};
  ::fstat(fd, &info);
  // The key reads "<device>:<inode>", so two paths to the same folder, for example through a
  // symbolic link, share one entry.
  key_ = QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino);

  Registry& r = TheRegistry();
  std::function<void()> pump;
  std::chrono::milliseconds wait;
  {
    const std::lock_guard guard(r.mutex);
    const auto found = r.held.find(key_);
    if (found != r.held.end()) {  // this process holds it already
      // The new descriptor is closed because the one kept in the registry already carries the
      // lock; only the count grows.
      ++found->second.count;
      ::close(fd);
      return;
    }
    pump = r.pump;
    wait = r.wait;
  }

  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // LOCK_NB lets the loop check the clock and call the pump between tries. An interrupted call
    // (EINTR) is simply tried again.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      throw Error(QStringLiteral("Cannot lock the home folder \"%1\": %2").arg(dir, SystemErrorText(error)));
    }
    // With the default 10000 ms and 50 ms sleeps, about 200 tries are made; a zero wait gives
    // exactly one try.
    if (waited.elapsed() >= wait.count()) {
      ::close(fd);
      throw Error(QStringLiteral("Another Feedwell run is using %1").arg(dir));
    }
    if (pump) pump();
    QThread::msleep(static_cast<unsigned long>(kRetryInterval.count()));
  }
  const std::lock_guard guard(r.mutex);
  Held& held = r.held[key_];
  held.fd = fd;
  held.count = 1;
}

HomeLock::~HomeLock() {
  Registry& r = TheRegistry();
  const std::lock_guard guard(r.mutex);
  const auto found = r.held.find(key_);
  if (found == r.held.end()) return;
  // Nested holders only lower the count; the descriptor stays open until the last one goes.
  if (--found->second.count > 0) return;
  ::close(found->second.fd);  // closing the last descriptor releases the lock
  r.held.erase(found);
}

}  // namespace feedwell
