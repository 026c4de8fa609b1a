#pragma once

#include <QString>

namespace feedwell::cli {

// What `feedwell schedule` writes: systemd user units that run `feedwell --home HOME scan` every
// so many minutes, or, where systemd is not running, the crontab line that does the same. Texts
// only; the command writes and enables them.

// The interval of `schedule every INTERVAL` in minutes: "15m", "15min", "2h", from 1 minute to
// 24 hours. Raises UsageError for anything else.
int ParseInterval(const QString& text);
// The interval as the user writes it: "15m", "2h".
QString IntervalText(int minutes);

// How long a timer's scan waits for another run on the same home before it gives up (exit 1):
// half the interval, at most ten minutes, so it never runs into the next one.
int LockWaitSeconds(int minutes);

struct ScanJob {
  QString executable;   // absolute path of the feedwell executable
  QString homeDir;      // absolute path of the home
  QString programName;  // names the units, as it names the settings and table files
  int minutes = 15;
};

// "feedwell-scan-<home's folder name>-<8 hex digits of the home's path>": one pair of units per
// home, readable in `systemctl --user list-timers`, never colliding for two homes of one name.
QString UnitBaseName(const ScanJob& job);

// The service that runs one scan: standard output (progress) dropped, standard error (errors) to
// the journal, exit status as the command's. Raises Error when a path holds a line break or
// another control character, which a unit cannot carry.
QString ServiceUnitText(const ScanJob& job);
// The timer: first run a minute after it starts (enabling, or the user's login), then `minutes`
// after the start of each run.
QString TimerUnitText(const ScanJob& job);
// The interval a timer written by TimerUnitText runs at, or 0 when the text is not one of ours.
int TimerIntervalMinutes(const QString& timerText);

// The crontab line: "*/15 * * * * FEEDWELL_LOCK_WAIT=450 '/usr/bin/feedwell' --home '…' scan
// >/dev/null". Raises UsageError for an interval that cron cannot keep evenly (one that neither
// divides an hour nor is a number of hours dividing a day), Error for a path with a line break.
QString CrontabLine(const ScanJob& job);

}  // namespace feedwell::cli
