#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace feedwell {

// One run per home: a scan, a contacts run, a page generation and a settings save each hold this
// lock on the home folder for as long as they run, in the window and the commands alike, so that
// two processes never interleave their writes of the table, the settings or the page.
//
// The lock is an advisory lock (flock) on the home folder itself: it needs no file of its own and
// goes away with the process that held it, however that ends. Within one process it is reentrant:
// a scan that ends by generating the page holds it once.
class HomeLock {
 public:
  // Takes the lock on `homeDir`, waiting for another process to release it for at most the wait
  // time, calling the wait pump between tries. Raises Error "Another Feedwell run is using <home>"
  // when it stays taken, and a message naming the folder when it does not exist or cannot be
  // opened.
  explicit HomeLock(const QString& homeDir);
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  // How long a second run waits before it gives up (10 s unless changed).
  static void SetWaitTime(std::chrono::milliseconds wait);
  static std::chrono::milliseconds WaitTime();
  // Called about every 50 ms while waiting; the window lets itself repaint there.
  static void SetWaitPump(std::function<void()> pump);

 private:
  QString key_;
};

}  // namespace feedwell
