/*
 * Carries out `schedule every`, `off` and `status` for the home the command runs on. RunSchedule
 * checks the arguments and fills a ScanJob with this executable's absolute path, the home and the
 * program name. It then picks a scheduler: with cron it only prints text, and with systemd it
 * writes the Schedule.cpp unit texts into the user unit folder and drives `systemctl --user`
 * through Systemctl. UnitsOf gives install, removal and status the same two file paths for one
 * home. When enabling fails, the files are removed and systemd reloaded before the error is
 * raised.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "cli/Command.h"
#include "cli/Schedule.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Home.h"

namespace feedwell::cli {
namespace {

const char kUsage[] = "usage: feedwell schedule every INTERVAL|off|status";

// systemd when the system runs it (sd_booted's test), else cron; FEEDWELL_SCHEDULER=systemd|cron
// chooses.
bool UseSystemd() {
  // A value of "systemd" or "cron" decides, and any other non-empty value is a usage error; unset
  // or empty falls back to whether /run/systemd/system is a folder.
  const QString chosen = qEnvironmentVariable("FEEDWELL_SCHEDULER");
  if (chosen == u"systemd") return true;
  if (chosen == u"cron") return false;
  if (!chosen.isEmpty())
    throw UsageError(QStringLiteral("FEEDWELL_SCHEDULER is \"systemd\" or \"cron\", not \"%1\"").arg(chosen));
  return QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
}

QString UserUnitDir() {
  // On Linux the config location is usually ~/.config, so the units land in
  // ~/.config/systemd/user, a folder the systemd user manager reads.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/systemd/user");
}

struct SystemctlResult {
  bool ok = false;
  QString output;  // standard output
  QString error;   // standard error, or why systemctl did not run
};

// Waits 10 seconds for systemctl to start and 60 seconds for it to finish, and kills a hung run.
// ok holds only for a normal exit with code 0; a failure with empty standard error is described by
// its exit code. Nothing is thrown here: callers decide whether a failure matters.
SystemctlResult Systemctl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
  SystemctlResult result;
  if (!process.waitForStarted(10000)) {
    result.error = process.errorString();
    return result;
  }
  if (!process.waitForFinished(60000)) {
    process.kill();
    // This wait has no limit, so the killed process has ended before the result is returned.
    process.waitForFinished();
    result.error = QStringLiteral("no answer within a minute");
    return result;
  }
  // Trimmed, so Property and the messages get no trailing line break.
  result.output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
  result.error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
  result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  if (!result.ok && result.error.isEmpty())
    result.error = QStringLiteral("exit status %1").arg(process.exitCode());
  return result;
}

// Used where a failure must stop the run; rollback, off and status call Systemctl directly because
// they carry on past a failure.
void RequireSystemctl(const QStringList& args) {
  const SystemctlResult result = Systemctl(args);
  if (!result.ok)
    throw Error(QStringLiteral("systemctl --user %1 failed: %2").arg(args.join(u' '), result.error));
}

// A missing file counts as removed; only an existing file that cannot be removed raises.
void RemoveFile(const QString& path) {
  QFile file(path);
  if (file.exists() && !file.remove())
    throw Error(QStringLiteral("Cannot remove \"%1\": %2").arg(path, file.errorString()));
}

struct Units {
  QString base;
  QString service;  // paths of the unit files
  QString timer;
};

Units UnitsOf(const ScanJob& job) {
  const QString base = UnitBaseName(job);
  const QString dir = UserUnitDir();
  // The base is also the unit name handed to systemctl, with ".timer" or ".service" appended, so
  // file names and unit names stay in step.
  return {base, dir + u'/' + base + QStringLiteral(".service"), dir + u'/' + base + QStringLiteral(".timer")};
}

int ScheduleWithSystemd(CommandContext& context, const ScanJob& job) {
  const Units units = UnitsOf(job);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(UserUnitDir()))
    throw Error(QStringLiteral("Cannot create the folder \"%1\".").arg(UserUnitDir()));
  // The files must be in place before daemon-reload, which makes systemd read them.
  WriteFileAtomically(units.service, ServiceUnitText(job).toUtf8());
  WriteFileAtomically(units.timer, TimerUnitText(job).toUtf8());
  // Order matters: reload so the units are known, enable so the timer is linked under
  // timers.target by its [Install] section, then restart.
  try {
    RequireSystemctl({QStringLiteral("daemon-reload")});
    // Restarted, so that a changed interval counts from now.
    RequireSystemctl({QStringLiteral("enable"), units.base + QStringLiteral(".timer")});
    RequireSystemctl({QStringLiteral("restart"), units.base + QStringLiteral(".timer")});
  } catch (const Error& e) {
    // Nothing half done stays behind: without a running timer the unit files would only mislead.
    RemoveFile(units.service);
    // This reload lets systemd drop the removed units; its result is ignored because an error is
    // already being raised.
    RemoveFile(units.timer);
    Systemctl({QStringLiteral("daemon-reload")});
    throw Error(e.message() + QStringLiteral("\nNo scans are scheduled. Without a user session, "
                                             "FEEDWELL_SCHEDULER=cron prints a crontab line instead."));
  }
  // Printed only after all three systemctl calls succeeded.
  context.out
      << "Scans of " << job.homeDir << " every " << IntervalText(job.minutes) << ": systemd user timer "
      << units.base << ".timer\n"
      << "  units:  " << units.service << "\n          " << units.timer << "\n"
      << "  log:    journalctl --user -u " << units.base << ".service\n"
      << "The timer runs while you are logged in; to run it at other times too: loginctl enable-linger\n";
  return 0;
}

// Removal goes ahead even when systemctl fails: both files are deleted and systemd reloaded, and a
// failed disable only adds a warning on standard error while the exit code stays 0.
int UnscheduleWithSystemd(CommandContext& context, const ScanJob& job) {
  const Units units = UnitsOf(job);
  if (!QFileInfo::exists(units.timer) && !QFileInfo::exists(units.service)) {
    context.out << "No scans of " << job.homeDir << " are scheduled.\n";
    return 0;
  }
  // --now stops a running timer as well as removing its enable links.
  const SystemctlResult disabled =
      Systemctl({QStringLiteral("disable"), QStringLiteral("--now"), units.base + QStringLiteral(".timer")});
  RemoveFile(units.timer);
  RemoveFile(units.service);
  Systemctl({QStringLiteral("daemon-reload")});
  context.out << "Scheduled scans of " << job.homeDir << " are off (removed " << units.base
              << ".timer and .service).\n";
  if (!disabled.ok) {
    context.err << "feedwell schedule: the user's systemd did not answer (" << disabled.error
                << "); the units are removed and stop with its next reload.\n";
  }
  return 0;
}

// Reads `systemctl show` output, one "Name=value" per line, and returns what follows the "=" of
// the first line starting with name plus "=": "ActiveState=active" gives "active". Because the "="
// is part of the prefix, a longer property name that begins with name does not match; an absent
// property gives an empty string.
QString Property(const QString& show, const QString& name) {
  for (const QString& line : show.split(u'\n')) {
    if (line.startsWith(name + u'=')) return line.mid(name.size() + 1);
  }
  return {};
}

int ScheduleStatusWithSystemd(CommandContext& context, const ScanJob& job) {
  const Units units = UnitsOf(job);
  QFile timerFile(units.timer);
  // The timer file alone decides whether scans are scheduled; a missing or unreadable file is
  // reported as none, with exit 0.
  if (!timerFile.open(QIODevice::ReadOnly)) {
    context.out << "No scans of " << job.homeDir << " are scheduled.\n";
    return 0;
  }
  // At most 64 KiB are read, which covers the text TimerUnitText writes; 0 back means the line was
  // edited or the file was not written by us.
  const int minutes = TimerIntervalMinutes(QString::fromUtf8(timerFile.read(64 * 1024)));
  context.out << "Scans of " << job.homeDir << " every "
              << (minutes ? IntervalText(minutes) : QStringLiteral("(interval not understood)"))
              << ": systemd user timer " << units.base << ".timer\n";
  const SystemctlResult timer =
      Systemctl({QStringLiteral("show"),
                 QStringLiteral("--property=ActiveState,NextElapseUSecRealtime,LastTriggerUSec"),
                 units.base + QStringLiteral(".timer")});
  const SystemctlResult service =
      Systemctl({QStringLiteral("show"), QStringLiteral("--property=Result,ExecMainStatus"),
                 units.base + QStringLiteral(".service")});
  // Either query failing raises; the timer's error is reported when both fail.
  if (!timer.ok || !service.ok) {
    throw Error(
        QStringLiteral("The user's systemd did not answer: %1").arg(timer.ok ? service.error : timer.error));
  }
  // An empty value, such as the last trigger of a timer that has not run yet, prints as "none".
  const auto orNone = [](const QString& value) { return value.isEmpty() ? QStringLiteral("none") : value; };
  context.out << "  timer:    " << orNone(Property(timer.output, QStringLiteral("ActiveState"))) << "\n"
              << "  next run: " << orNone(Property(timer.output, QStringLiteral("NextElapseUSecRealtime")))
              << "\n"
              << "  last run: " << orNone(Property(timer.output, QStringLiteral("LastTriggerUSec")))
              << ", result " << orNone(Property(service.output, QStringLiteral("Result"))) << ", exit status "
              << orNone(Property(service.output, QStringLiteral("ExecMainStatus"))) << "\n";
  return 0;
}

// Where systemd is absent, the crontab line alone on standard output, so that
// `(crontab -l; feedwell schedule every 15m) | crontab -` installs it; the words on standard error.
int ScheduleWithCron(CommandContext& context, const QString& action, ScanJob job) {
  // Only the line goes to standard output, so the pipe into crontab gets nothing else.
  if (action == u"every") {
    const QString line = CrontabLine(job);
    context.err << "systemd is not running here; add this line to your crontab (crontab -e):\n";
    // Flushed first, so on a terminal the instruction shows above the line it introduces.
    context.err.flush();
    context.out << line << "\n";
    return 0;
  }
  context.out << "systemd is not running here, and Feedwell leaves cron's table to you: ";
  // For off and status only guidance is printed; the crontab is neither read nor changed, and the
  // exit code is 0.
  if (action == u"off") {
    context.out << "remove the line that runs\n  " << job.executable << " --home " << job.homeDir
                << " scan\nfrom your crontab (crontab -e).\n";
  } else {
    context.out << "see crontab -l.\n";
  }
  return 0;
}

}  // namespace

// `schedule every INTERVAL` installs and starts a systemd user timer that scans the home every
// INTERVAL, `schedule off` removes it, `schedule status` tells how it stands; without systemd, the
// crontab line to use.
int RunSchedule(CommandContext& context, const QStringList& args) {
  // value(0) is empty when there are no arguments, and an empty action fails the checks below as a
  // usage error.
  const QString action = args.value(0);
  if (action == u"--help" && args.size() == 1) {
    context.out << kUsage << "\n";
    return 0;
  }
  const bool every = action == u"every" && args.size() == 2;
  // The accepted forms are "every X", "off" and "status" alone; any extra argument is a usage
  // error.
  if (!every && !((action == u"off" || action == u"status") && args.size() == 1))
    throw UsageError(QString::fromLatin1(kUsage));
  ScanJob job;
  // An absolute path lets the unit or crontab line run this same executable whatever the working
  // folder.
  job.executable = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
  job.homeDir = context.home.dir();
  job.programName = Home::ProgramName();
  // Parsed before the scheduler is chosen, so a bad interval is a usage error under both systemd
  // and cron.
  if (every) job.minutes = ParseInterval(args[1]);

  // UseSystemd raises UsageError for an unknown FEEDWELL_SCHEDULER before anything is written.
  if (!UseSystemd()) return ScheduleWithCron(context, action, job);
  if (every) return ScheduleWithSystemd(context, job);
  if (action == u"off") return UnscheduleWithSystemd(context, job);
  // The only action left is "status".
  return ScheduleStatusWithSystemd(context, job);
}

}  // namespace feedwell::cli
