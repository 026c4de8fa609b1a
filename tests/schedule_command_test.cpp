// `feedwell schedule`: the systemd user units it writes (checked by systemd-analyze), enables and
// removes, and the crontab line it prints where systemd is absent (run through /bin/sh as cron would).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "cli/Command.h"
#include "cli/Schedule.h"
#include "common/Error.h"
#include "support/CommandHome.h"

namespace feedwell {
namespace {

using cli::ScanJob;
using test::CommandHome;
using test::RunProgram;
using test::RunResult;

// Returns an empty string when the file cannot be opened, so a record or log that was never
// written reads as no lines instead of failing the test.
QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Because ASSERT_TRUE sits in a void helper, a failed open returns from this helper only, and the
// calling test carries on. The owner-only read, write and execute bits let the script be started
// directly as a program through its "#!/bin/sh" line.
void WriteScript(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(text);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The command part of a crontab line as cron hands it to /bin/sh: after the five time fields, with
// "\%" turned into "%" (a bare "%" would end the command).
QString CronCommand(const QString& line) {
  QString command = line.section(u' ', 5);
  return command.replace(QStringLiteral("\\%"), QStringLiteral("%"));
}

// Each interval is parsed, then round-tripped through IntervalText. Where cron can keep it, the
// interval is also compared with the crontab time fields and with the interval read back from the
// timer unit, so cron and systemd agree on the same minutes.
TEST(Schedule, IntervalsAndTheCronTimesThatKeepThem) {
  struct Case {
    const char* interval;
    int minutes;       // 0: refused
    const char* cron;  // the time fields; null: cron cannot keep it evenly
  };
  const Case cases[] = {
      {"15m", 15, "*/15 * * * *"}, {"15min", 15, "*/15 * * * *"},
      {"1m", 1, "* * * * *"},      {"30m", 30, "*/30 * * * *"},
      {"60m", 60, "0 * * * *"},    {"1h", 60, "0 * * * *"},
      {"2h", 120, "0 */2 * * *"},  {"24h", 1440, "0 0 * * *"},
      {"45m", 45, nullptr},        {"90m", 90, nullptr},
      {"5h", 300, nullptr},        {"0m", 0, nullptr},
      {"25h", 0, nullptr},         {"15", 0, nullptr},
      {"15 m", 0, nullptr},        {"-5m", 0, nullptr},
      {"1d", 0, nullptr},          {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    const QString interval = QString::fromLatin1(c.interval);
    // A minutes value of 0 marks text ParseInterval must refuse, so the case ends before any job
    // is built.
    if (c.minutes == 0) {
      EXPECT_THROW(cli::ParseInterval(interval), cli::UsageError) << c.interval;
      continue;
    }
    ASSERT_EQ(cli::ParseInterval(interval), c.minutes) << c.interval;
    // IntervalText must produce text that ParseInterval reads back to the same count: 120 minutes
    // must come back as 120, whatever unit the text uses.
    EXPECT_EQ(cli::ParseInterval(cli::IntervalText(c.minutes)), c.minutes) << c.interval;
    const ScanJob job{QStringLiteral("/usr/bin/feedwell"), QStringLiteral("/home/ann/feed"),
                      QStringLiteral("feedwell"), c.minutes};
    if (!c.cron) {
      EXPECT_THROW(cli::CrontabLine(job), cli::UsageError) << c.interval;
      continue;
    }
    // section(u' ', 0, 4) keeps only the five time fields, so the quoted command after them does
    // not enter the comparison.
    EXPECT_EQ(cli::CrontabLine(job).section(u' ', 0, 4), QLatin1String(c.cron)) << c.interval;
    // TimerIntervalMinutes reads the interval back out of the generated timer unit text.
    EXPECT_EQ(cli::TimerIntervalMinutes(cli::TimerUnitText(job)), c.minutes) << c.interval;
  }
  // These three values agree with thirty seconds of lock wait per interval minute, held to at most
  // 600: 1 gives 30 and 15 gives 450, while 120 would give 3600 but yields 600.
  EXPECT_EQ(cli::LockWaitSeconds(1), 30);
  EXPECT_EQ(cli::LockWaitSeconds(15), 450);
  EXPECT_EQ(cli::LockWaitSeconds(120), 600);
}

// The crontab line run by /bin/sh, as cron would, with a stand-in executable that records its
// arguments and the lock wait: quotes, blanks, "%" and "$" in the paths reach it unchanged.
TEST(Schedule, CrontabLineRunsTheScanOfExactlyThatHome) {
  QTemporaryDir dir;
  // A quote, blanks, "%" and "$" in the executable's directory force the line to quote the path
  // and escape the "%".
  const QString bin = dir.filePath(QStringLiteral("it's 100% $HOME"));
  ASSERT_TRUE(QDir().mkpath(bin));
  const QString record = dir.filePath(QStringLiteral("record.txt"));
  // The script writes the lock wait and then each argument on its own line into record.txt, then
  // prints "progress" to standard output. Because the test expects that output to stay empty, the
  // crontab line must send it away.
  WriteScript(bin + QStringLiteral("/feedwell"),
              "#!/bin/sh\n{ echo \"wait=$FEEDWELL_LOCK_WAIT\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
              "done; } > \"" +
                  QFile::encodeName(record) + "\"\necho progress\n");
  // Each of these characters means something to the shell or to cron: double quotes, blanks, "%",
  // "$", backquotes and a backslash.
  const QString home = QStringLiteral("/srv/mail feed/\"quoted\" 50%off $x `y` \\z");
  const ScanJob job{bin + QStringLiteral("/feedwell"), home, QStringLiteral("feedwell"), 15};
  const QString line = cli::CrontabLine(job);
  // A match is a "%" preceded by any character other than a backslash; cron would end the command
  // at such a "%".
  EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[^\\\\]%")))) << line.toStdString();

  // CronCommand undoes cron's "\%" escapes, and `/bin/sh -c` then runs the result the way cron's
  // shell would.
  const RunResult run = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), CronCommand(line)});
  ASSERT_EQ(run.exitCode, 0) << line.toStdString() << "\n" << run.err.toStdString();
  EXPECT_TRUE(run.out.isEmpty()) << "progress goes nowhere: " << run.out.toStdString();
  // For a 15-minute job the lock wait is 450. The home must arrive as one argument, byte for byte,
  // between "--home" and "scan".
  EXPECT_EQ(
      ReadText(record).split(u'\n', Qt::SkipEmptyParts),
      (QStringList{QStringLiteral("wait=450"), QStringLiteral("--home"), home, QStringLiteral("scan")}));

  // A line break cannot be carried by a crontab or a unit file: refused, never written half.
  const ScanJob broken{job.executable, QStringLiteral("/srv/a\nb"), job.programName, 15};
  // A newline inside the home path is refused by all three generators, the crontab line and both
  // unit texts.
  EXPECT_THROW(cli::CrontabLine(broken), Error);
  EXPECT_THROW(cli::ServiceUnitText(broken), Error);
  EXPECT_THROW(cli::TimerUnitText(broken), Error);
}

// A stand-in for `systemctl --user`, which needs a running user manager: it records each call and
// answers `show` as systemd does. FAIL_ENABLE makes `enable` fail as without a session bus.
const char kSystemctl[] =
    "#!/bin/sh\n"
    "echo \"$*\" >> \"$SYSTEMCTL_LOG\"\n"
    "case \"$*\" in\n"
    "  *' enable '*) if [ -n \"$FAIL_ENABLE\" ]; then echo 'Failed to connect to bus: No medium found' >&2; "
    "exit 1; fi ;;\n"
    "  *' show '*.timer) printf 'ActiveState=active\\nNextElapseUSecRealtime=Sat 2026-12-12 19:15:00 UTC\\n"
    "LastTriggerUSec=n/a\\n' ;;\n"
    "  *' show '*.service) printf 'Result=success\\nExecMainStatus=0\\n' ;;\n"
    "esac\n";

// Each test gets its own temporary directory. env_ points the XDG config and runtime directories
// into it and puts its bin/ first on PATH, so the program's systemctl calls reach the script,
// which logs each call's arguments to systemctl.log.
class SystemdSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    // FEEDWELL_EXE names the built program that every Schedule() call runs.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
    analyze_ = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    ASSERT_FALSE(analyze_.isEmpty()) << "systemd-analyze is needed (Debian package systemd)";
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("runtime"))));
    // Under the XDG base directory rules the runtime directory is owner-only, mode 0700.
    QFile::setPermissions(Path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteScript(Path(QStringLiteral("bin/systemctl")), kSystemctl);
    env_ = QProcessEnvironment::systemEnvironment();
    // Forcing the systemd scheduler makes the test independent of whether the host runs systemd.
    env_.insert(QStringLiteral("FEEDWELL_SCHEDULER"), QStringLiteral("systemd"));
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("runtime")));
    env_.insert(QStringLiteral("SYSTEMCTL_LOG"), Path(QStringLiteral("systemctl.log")));
    // Putting bin first lets the logging script shadow any real systemctl.
    env_.insert(QStringLiteral("PATH"),
                Path(QStringLiteral("bin")) + u':' + env_.value(QStringLiteral("PATH")));
    // A home whose path systemd would misread without quoting and "%" escapes.
    home_ = Path(QStringLiteral("my \"feed\" 100% $USER"));
    // The home's last path component later becomes part of the unit names.
    ASSERT_TRUE(QDir().mkpath(home_));
  }

  QString Path(const QString& relative) const { return dir_.filePath(relative); }
  QString UnitDir() const { return Path(QStringLiteral("config/systemd/user")); }
  QStringList UnitFiles() const { return QDir(UnitDir()).entryList(QDir::Files, QDir::Name); }
  // env_ is read at each call, so a test can change it, as with FAIL_ENABLE, before running the
  // command.
  RunResult Schedule(const QStringList& args) const {
    return RunProgram(qEnvironmentVariable("FEEDWELL_EXE"),
                      QStringList{QStringLiteral("--home"), home_, QStringLiteral("schedule")} + args, env_);
  }
  // The script appends "$*" once per call, so each entry is one systemctl call with its arguments
  // joined by blanks.
  QStringList SystemctlCalls() const {
    return ReadText(Path(QStringLiteral("systemctl.log"))).split(u'\n', Qt::SkipEmptyParts);
  }

  // QTemporaryDir removes the directory when the fixture is destroyed, taking the unit files and
  // the log with it.
  QTemporaryDir dir_;
  QString analyze_;
  QProcessEnvironment env_;
  QString home_;
};

TEST_F(SystemdSchedule, WritesVerifiedUnitsEnablesTheTimerAndRemovesThem) {
  const RunResult every = Schedule({QStringLiteral("every"), QStringLiteral("15m")});
  ASSERT_EQ(every.exitCode, 0) << every.err.toStdString();
  const QStringList files = UnitFiles();
  // Exactly one .service and one .timer must have been written.
  ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
  // section(u'.', 0, -2) drops the last suffix, so "name.service" gives "name".
  const QString base = files[0].section(u'.', 0, -2);
  // Each character of 'my "feed" 100% $USER' that is not a letter or digit becomes "_", which
  // gives "my__feed__100___USER". Whatever follows the final "-" is not checked.
  EXPECT_TRUE(base.startsWith(QStringLiteral("feedwell-scan-my__feed__100___USER-"))) << base.toStdString();
  // entryList sorts by name, so ".service" comes before ".timer".
  EXPECT_EQ(files, (QStringList{base + QStringLiteral(".service"), base + QStringLiteral(".timer")}));
  EXPECT_TRUE(every.out.contains(base + QStringLiteral(".timer"))) << every.out.toStdString();
  // The order matters: systemd must reload to see the new files before the timer can be enabled,
  // and restart starts the timer counting now.
  EXPECT_EQ(SystemctlCalls(),
            (QStringList{QStringLiteral("--user daemon-reload"),
                         QStringLiteral("--user enable ") + base + QStringLiteral(".timer"),
                         QStringLiteral("--user restart ") + base + QStringLiteral(".timer")}));

  const QString service = ReadText(UnitDir() + u'/' + base + QStringLiteral(".service"));
  // Under systemd's unit syntax the double quotes are escaped as \", "%" as "%%" and "$" as "$$".
  // Without these escapes, systemd would read "%" as a specifier and "$USER" as an environment
  // variable.
  EXPECT_TRUE(service.contains(QStringLiteral("\nExecStart=\"") + qEnvironmentVariable("FEEDWELL_EXE") +
                               QStringLiteral("\" --home \"") +
                               Path(QStringLiteral("my \\\"feed\\\" 100%% $$USER")) +
                               QStringLiteral("\" scan\n")))
      << service.toStdString();
  // The scan's progress output is discarded and its errors go to the journal.
  EXPECT_TRUE(service.contains(QStringLiteral("\nStandardOutput=null\nStandardError=journal\n")));
  EXPECT_TRUE(service.contains(QStringLiteral("\nEnvironment=FEEDWELL_LOCK_WAIT=450\n")));
  EXPECT_TRUE(ReadText(UnitDir() + u'/' + base + QStringLiteral(".timer"))
                  .contains(QStringLiteral("\nOnUnitActiveSec=15min\n")));

  // systemd's own check of both units; the manual page is looked up only once it is installed.
  QStringList verify{QStringLiteral("--user"), QStringLiteral("verify")};
  // `man -w` exits non-zero when no page is installed; `--man=no` then turns off systemd-analyze's
  // check of manual pages.
  if (RunProgram(QStringLiteral("man"), {QStringLiteral("-w"), QStringLiteral("feedwell")}).exitCode != 0)
    verify << QStringLiteral("--man=no");
  verify << UnitDir() + u'/' + base + QStringLiteral(".timer")
         << UnitDir() + u'/' + base + QStringLiteral(".service");
  // The check runs with env_, so `--user` resolves against the same XDG config directory that
  // holds the units.
  const RunResult verified = RunProgram(analyze_, verify, env_);
  EXPECT_EQ(verified.exitCode, 0) << verified.out.toStdString() << verified.err.toStdString();
  // verify can print warnings and still exit 0, so stderr must also be empty.
  EXPECT_TRUE(verified.err.isEmpty()) << verified.err.toStdString();

  // status turns the script's `show` answers into the lines checked below: ActiveState from the
  // timer, and Result with ExecMainStatus from the service.
  const RunResult status = Schedule({QStringLiteral("status")});
  EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral(" every 15m: systemd user timer ") + base +
                                  QStringLiteral(".timer")))
      << status.out.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("timer:    active"))) << status.out.toStdString();
  EXPECT_TRUE(status.out.contains(QStringLiteral("result success, exit status 0")))
      << status.out.toStdString();

  // A new interval replaces the units, and counts from now.
  ASSERT_EQ(Schedule({QStringLiteral("every"), QStringLiteral("2h")}).exitCode, 0);
  // Rescheduling reuses the same two file names, since the names come from the home and not from
  // the interval.
  EXPECT_EQ(UnitFiles(), files);
  EXPECT_TRUE(ReadText(UnitDir() + u'/' + base + QStringLiteral(".timer"))
                  .contains(QStringLiteral("\nOnUnitActiveSec=120min\n")));

  // off must disable and stop the timer, delete both files, and end with a daemon-reload so
  // systemd forgets the removed units.
  const RunResult off = Schedule({QStringLiteral("off")});
  EXPECT_EQ(off.exitCode, 0) << off.err.toStdString();
  EXPECT_TRUE(UnitFiles().isEmpty()) << UnitFiles().join(u' ').toStdString();
  EXPECT_TRUE(
      SystemctlCalls().contains(QStringLiteral("--user disable --now ") + base + QStringLiteral(".timer")));
  EXPECT_EQ(SystemctlCalls().last(), QStringLiteral("--user daemon-reload"));

  // off with nothing scheduled still exits 0, and it and status both report that no scans are set.
  const RunResult again = Schedule({QStringLiteral("off")});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(again.out.contains(QStringLiteral("No scans of"))) << again.out.toStdString();
  EXPECT_TRUE(Schedule({QStringLiteral("status")}).out.contains(QStringLiteral("No scans of")));
}

TEST_F(SystemdSchedule, AUserManagerThatDoesNotAnswerLeavesNoUnitsBehind) {
  // With FAIL_ENABLE set, enable fails after the units are written. The command must then remove
  // them, exit 1 and pass systemctl's error message on.
  env_.insert(QStringLiteral("FAIL_ENABLE"), QStringLiteral("1"));
  const RunResult every = Schedule({QStringLiteral("every"), QStringLiteral("15m")});
  EXPECT_EQ(every.exitCode, 1);
  EXPECT_TRUE(every.err.contains(QStringLiteral("Failed to connect to bus"))) << every.err.toStdString();
  EXPECT_TRUE(UnitFiles().isEmpty()) << UnitFiles().join(u' ').toStdString();
}

TEST_F(SystemdSchedule, UsageErrorsChangeNothing) {
  // In turn these are: no action, "every" without an interval, a zero interval, an interval
  // without a number, an unknown action, and an extra word after "off".
  const QStringList cases[] = {{},
                               {QStringLiteral("every")},
                               {QStringLiteral("every"), QStringLiteral("0m")},
                               {QStringLiteral("every"), QStringLiteral("forever")},
                               {QStringLiteral("sometimes")},
                               {QStringLiteral("off"), QStringLiteral("now")}};
  for (const QStringList& args : cases) {
    const RunResult run = Schedule(args);
    EXPECT_EQ(run.exitCode, 2) << args.join(u' ').toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("usage: feedwell schedule"))) << run.err.toStdString();
  }
  const RunResult help = Schedule({QStringLiteral("--help")});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: feedwell schedule every INTERVAL|off|status")));
  // An unknown scheduler name is also a usage error, and even "status" exits 2. The two checks
  // that follow cover the whole test: no unit files were written and systemctl was never called.
  env_.insert(QStringLiteral("FEEDWELL_SCHEDULER"), QStringLiteral("anacron"));
  EXPECT_EQ(Schedule({QStringLiteral("status")}).exitCode, 2);
  EXPECT_TRUE(UnitFiles().isEmpty());
  EXPECT_TRUE(SystemctlCalls().isEmpty());
}

// Without systemd: the crontab line alone on standard output, which cron's shell runs into a scan.
TEST(CronSchedule, PrintsTheLineThatScansTheHome) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  CommandHome home;
  home.WriteSettings(QString());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // /run/systemd/system exists as a directory only while systemd is the running init system.
  const bool systemdRuns = QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
  // Where the system runs no systemd, cron is the default; elsewhere it is chosen.
  if (systemdRuns)
    env.insert(QStringLiteral("FEEDWELL_SCHEDULER"), QStringLiteral("cron"));
  else
    env.remove(QStringLiteral("FEEDWELL_SCHEDULER"));
  const QStringList schedule{QStringLiteral("--home"), home.home().dir(), QStringLiteral("schedule")};
  const QString exe = qEnvironmentVariable("FEEDWELL_EXE");

  const RunResult every =
      RunProgram(exe, schedule + QStringList{QStringLiteral("every"), QStringLiteral("30m")}, env);
  ASSERT_EQ(every.exitCode, 0) << every.err.toStdString();
  // Instructions that mention crontab go to stderr, so stdout carries the crontab line alone.
  EXPECT_TRUE(every.err.contains(QStringLiteral("crontab"))) << every.err.toStdString();
  const QStringList lines = every.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << every.out.toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("*/30 * * * * FEEDWELL_LOCK_WAIT=600 '")))
      << lines[0].toStdString();

  // Running the printed line must perform a real scan, which leaves the page file in the home.
  const RunResult scan = RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), CronCommand(lines[0])});
  EXPECT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(home.home().PagePath()));

  const RunResult uneven =
      RunProgram(exe, schedule + QStringList{QStringLiteral("every"), QStringLiteral("45m")}, env);
  // 45 does not divide an hour evenly, so cron cannot keep it: exit 2 with a message that names
  // the interval.
  EXPECT_EQ(uneven.exitCode, 2);
  EXPECT_TRUE(uneven.err.contains(QStringLiteral("cron cannot run a job every 45m")))
      << uneven.err.toStdString();
  // Under cron, off and status cannot act on any timer, so they only say so and still exit 0.
  for (const char* action : {"off", "status"}) {
    const RunResult run = RunProgram(exe, schedule + QStringList{QLatin1String(action)}, env);
    EXPECT_EQ(run.exitCode, 0) << action;
    EXPECT_TRUE(run.out.contains(QStringLiteral("systemd is not running here"))) << run.out.toStdString();
  }
}

}  // namespace
}  // namespace feedwell
