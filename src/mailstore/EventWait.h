#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <functional>

namespace feedwell::mailstore {

// Runs local event loops until `done` answers true, `deadline` passes, or the program quits, so
// the calling thread (a window's) goes on handling its events. `wake` connects the signals that
// may change the answer of `done` to the loop's quit; `done` is asked at least every 200 ms too.
// Answers done().
bool WaitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline,
               const std::function<void(QEventLoop&)>& wake = nullptr);

// "45 s", "5 min": a wait's length for messages.
QString DurationText(std::chrono::milliseconds duration);

}  // namespace feedwell::mailstore
