/*
 * Waits on a thread's own event loop with a deadline, and formats a wait's length for messages.
 */
#include "mailstore/EventWait.h"

#include <QString>
#include <QTimer>
#include <algorithm>

namespace feedwell::mailstore {

bool WaitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline,
               const std::function<void(QEventLoop&)>& wake) {
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (wake) wake(loop);
    // The timer is clamped to between 0 and 200 ms, so `done` is asked again at least every 200
    // ms.
    timer.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 200)));
    if (loop.exec() < 0) return done();  // the program is quitting: no event will come
  }
  return true;
}

QString DurationText(std::chrono::milliseconds duration) {
  // The length is rounded up to whole seconds, with a least of one: 1500 ms gives "2 s", 180000 ms
  // gives "3 min", and 90000 ms gives "90 s".
  const qint64 seconds = std::max<qint64>(1, (duration.count() + 999) / 1000);
  if (seconds >= 120 && seconds % 60 == 0) return QStringLiteral("%1 min").arg(seconds / 60);
  return QStringLiteral("%1 s").arg(seconds);
}

}  // namespace feedwell::mailstore
