// What the commands do when they do not have the home to themselves, when the disk is full, and
// when the files they meet are not what they should be: each run ends with a clear message and
// leaves every file whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>

#include "collection/FolderScan.h"
#include "collection/MessageTableFile.h"
#include "collection/Session.h"
#include "collection/Startup.h"
#include "collection/StoreProfile.h"
#include "common/Error.h"
#include "common/HomeLock.h"
#include "settings/Settings.h"
#include "support/CommandHome.h"
#include "support/FakeHost.h"
#include "support/QtPrinters.h"

namespace feedwell {
namespace {

using test::CommandHome;
using test::RunFeedwell;
using test::RunResult;

// Every file below `dir` with a digest of its bytes, to show that a failed run changed nothing.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
  QMap<QString, QByteArray> files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
      files.insert(QDir(dir).relativeFilePath(path),
                   QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
  }
  return files;
}

// Holds the lock of a home from another process, as a running scan would: flock(1) takes the same
// advisory lock on the folder.
class OtherProcessHoldingTheLock {
 public:
  explicit OtherProcessHoldingTheLock(const QString& dir) {
    process_.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), QStringLiteral("--close"), dir,
                                             QStringLiteral("sleep"), QStringLiteral("120")});
    process_.waitForStarted();
    // flock(1) holds the lock itself (--close: not its child) until it is killed; wait until the
    // lock is seen taken.
    HomeLock::SetWaitTime(std::chrono::milliseconds(0));
    for (int i = 0; i < 200; ++i) {
      try {
        const HomeLock probe(dir);
      } catch (const Error&) {
        break;
      }
      QThread::msleep(10);
    }
  }
  ~OtherProcessHoldingTheLock() {
    process_.kill();
    process_.waitForFinished();
    HomeLock::SetWaitTime(std::chrono::seconds(10));
  }

 private:
  QProcess process_;
};

TEST(HomeLock, IsReentrantInAProcessAndExclusiveBetweenProcesses) {
  QTemporaryDir dir;
  {
    const HomeLock outer(dir.path());
    const HomeLock inner(dir.path() + QStringLiteral("/."));  // the same folder spelt otherwise
  }
  {
    const OtherProcessHoldingTheLock other(dir.path());
    HomeLock::SetWaitTime(std::chrono::milliseconds(200));
    try {
      const HomeLock lock(dir.path());
      ADD_FAILURE() << "took a lock another process holds";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Another Feedwell run is using ") + dir.path());
    }
  }
  const HomeLock free(dir.path());  // released when the holder ended
  EXPECT_THROW(HomeLock(dir.path() + QStringLiteral("/missing")), Error);
}

// While another run holds the home, every command that writes waits, then says so, exits 1 and
// changes nothing.
TEST(RunSafety, ASecondRunGivesUpWithTheMessageAndChangesNothing) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  CommandHome home;
  ASSERT_EQ(home.Run(QStringLiteral("contacts")).exitCode, 0);
  ASSERT_EQ(home.Run(QStringLiteral("scan")).exitCode, 0);
  const QMap<QString, QByteArray> before = Snapshot(home.home().dir());

  const OtherProcessHoldingTheLock other(home.home().dir());
  qputenv("FEEDWELL_LOCK_WAIT", "1");
  for (const QStringList& args :
       {QStringList{QStringLiteral("scan")}, QStringList{QStringLiteral("contacts")},
        QStringList{QStringLiteral("generate")},
        QStringList{QStringLiteral("configure"), QStringLiteral("--limit"), QStringLiteral("5")}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const RunResult run = RunFeedwell(home.home().dir(), args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Another Feedwell run is using ") + home.home().dir()))
        << run.err.toStdString();
  }
  qunsetenv("FEEDWELL_LOCK_WAIT");
  EXPECT_EQ(Snapshot(home.home().dir()), before);
}

// Two processes that scan one home over and over, each adding a message before its scan and
// removing it after: every message a successful scan stored is still in the table at the end, once.
TEST(RunSafety, TwoProcessesScanningOneHomeLoseNoRecord) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  CommandHome home;
  home.WriteSettings(QStringLiteral("INCLUDEUNKNOWN=1\nTOTALMESSAGES=1000\nSCANSUBFOLDERS=0\n"));
  constexpr int kRuns = 50;
  const QString script = QStringLiteral(R"(
    set -u
    name=$1 home=$2 runs=$3
    for i in $(seq 1 "$runs"); do
      file="$name-$i"
      printf 'From: %s@example.com\nSubject: %s\nDate: Mon, 7 Dec 2026 10:00:00 +0000\n\nbody\n' "$name" "$file" > "$home/Mail/tmp/$file"
      mv "$home/Mail/tmp/$file" "$home/Mail/new/$file"
      "$FEEDWELL_EXE" --home "$home" scan >/dev/null 2>"$home/err-$file"
      echo "$file $?"
      rm -f "$home/Mail/new/$file"
    done
  )");
  QProcess a;
  QProcess b;
  for (auto [process, name] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
    process->start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("loop"),
                                            QLatin1String(name), home.home().dir(), QString::number(kRuns)});
  }
  ASSERT_TRUE(a.waitForFinished(600000));
  ASSERT_TRUE(b.waitForFinished(600000));

  QSet<QString> stored;  // subjects whose scan succeeded
  for (QProcess* process : {&a, &b}) {
    const QStringList lines =
        QString::fromUtf8(process->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kRuns);
    for (const QString& line : lines) {
      const QString subject = line.section(u' ', 0, 0);
      const QString err = QString::fromUtf8([&] {
        QFile file(home.Path(QStringLiteral("err-") + subject));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
      }());
      if (line.endsWith(QLatin1String(" 0"))) {
        stored.insert(subject);
      } else {
        EXPECT_EQ(err.trimmed(),
                  QStringLiteral("feedwell scan: Another Feedwell run is using ") + home.home().dir())
            << line.toStdString();
      }
    }
  }
  EXPECT_GT(stored.size(), kRuns) << "most scans should succeed";
  QMap<QString, int> inTable;
  for (const MessageRecord& r : LoadMessageTableFile(home.home().GetDataFileName())) ++inTable[r.Subject];
  for (const QString& subject : stored) EXPECT_EQ(inTable.value(subject), 1) << subject.toStdString();
}

// A window that has had its table for a while scans after a command-line scan stored a message
// that has since left the mail folder: the window's scan starts from the saved table, so the
// message stays in it.
TEST(RunSafety, AScanStartsFromTheTableAnotherRunSaved) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  CommandHome home;
  home.WriteSettings(QStringLiteral("INCLUDEUNKNOWN=1\nSCANSUBFOLDERS=0\n"));
  Session window(home.home());
  StartSession(window);
  LoadSettings(home.home().GetSettingsFileName(), window.config, nullptr);

  home.WriteFile(QStringLiteral("Mail/new/gone"), "From: x@example.com\nSubject: Stored elsewhere\n\nbody\n");
  ASSERT_EQ(home.Run(QStringLiteral("scan")).exitCode, 0);
  QFile::remove(home.Path(QStringLiteral("Mail/new/gone")));

  test::FakeHost host;
  const std::unique_ptr<mailstore::Application> store = OpenProfileStore(home.home());
  actScanExecute(window, host, *store);
  QStringList subjects;
  for (const MessageRecord& r : LoadMessageTableFile(home.home().GetDataFileName())) subjects << r.Subject;
  EXPECT_TRUE(subjects.contains(QStringLiteral("Stored elsewhere"))) << subjects.join(u',').toStdString();
}

struct BadFileCase {
  const char* what;
  QStringList args;
  std::function<void(CommandHome&)> prepare;
  int exitCode;
  const char* says;
};

// Files that are not what they should be, and arguments that miss: a message that names the thing
// and the reason, never a hang, never a misleading word.
TEST(RunSafety, UnclearCasesGetClearMessages) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  const auto fifo = [](const QString& path) {
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  };
  const BadFileCase cases[] = {
      {"--home without a folder",
       {QStringLiteral("--home")},
       [](CommandHome&) {},
       2,
       "--home needs a folder"},
      {"a home that does not exist",
       {QStringLiteral("--home"), QStringLiteral("/nonexistent/feedwell-home"), QStringLiteral("scan")},
       [](CommandHome&) {},
       1,
       "The home folder \"/nonexistent/feedwell-home\" does not exist"},
      {"settings file that is a folder",
       {QStringLiteral("scan")},
       [](CommandHome& h) {
         QFile::remove(h.home().GetSettingsFileName());
         QDir().mkpath(h.home().GetSettingsFileName());
       },
       1,
       "it is a folder"},
      {"settings file that is a pipe",
       {QStringLiteral("scan")},
       [&](CommandHome& h) { fifo(h.home().GetSettingsFileName()); },
       1,
       "not a regular file"},
      {"table file that is a pipe",
       {QStringLiteral("generate")},
       [&](CommandHome& h) { fifo(h.home().GetDataFileName()); },
       1,
       "not a regular file"},
      {"template that is a pipe",
       {QStringLiteral("generate")},
       [&](CommandHome& h) { fifo(h.Path(QStringLiteral("Templates/pageheader.html"))); },
       1,
       "not a regular file"},
      {"page that is a link to a file outside the home",
       {QStringLiteral("scan")},
       [](CommandHome& h) {
         h.WriteFile(QStringLiteral("outside.html"), "keep me");
         QFile::link(h.Path(QStringLiteral("outside.html")), h.home().PagePath());
       },
       1,
       "symbolic link"},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    CommandHome home;
    c.prepare(home);
    const bool withHome = !c.args.contains(QStringLiteral("--home"));
    const RunResult run = RunFeedwell(withHome ? home.home().dir() : QString(), c.args, 60000);
    ASSERT_NE(run.exitCode, -1) << "hung";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Select folder to scan!"))) << run.err.toStdString();
    QFile outside(home.Path(QStringLiteral("outside.html")));
    if (outside.open(QIODevice::ReadOnly)) {
      EXPECT_EQ(outside.readAll(), QByteArray("keep me"));
    }
  }
}

// A small file system of its own (tmpfs), filled up: configure, a scan and generate each exit 1
// with the system's reason and leave every file as it was. Needs root to mount.
TEST(RunSafety, AFullDiskLeavesEveryFileWholeAndExitsOne) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("FEEDWELL_EXE"));
  QTemporaryDir mountPoint;
  if (::geteuid() != 0 ||
      ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  struct Unmount {
    QString path;
    ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
  } unmount{mountPoint.path()};

  CommandHome source;
  ASSERT_EQ(source.Run(QStringLiteral("contacts")).exitCode, 0);
  ASSERT_EQ(source.Run(QStringLiteral("scan")).exitCode, 0);
  const QString home = mountPoint.path() + QStringLiteral("/home");
  ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), source.home().dir(), home}), 0);
  // A new message, so that the scan has something to save.
  QFile message(home + QStringLiteral("/Mail/new/full-disk"));
  ASSERT_TRUE(message.open(QIODevice::WriteOnly));
  message.write("From: alice@example.com\nSubject: On a full disk\n\nbody\n");
  message.close();
  // Fill what is left.
  QProcess::execute(
      QStringLiteral("dd"),
      {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + mountPoint.path() + QStringLiteral("/filler"),
       QStringLiteral("bs=4096"), QStringLiteral("status=none")});
  const QMap<QString, QByteArray> before = Snapshot(home);

  for (const QStringList& args :
       {QStringList{QStringLiteral("configure"), QStringLiteral("--limit"), QStringLiteral("50")},
        QStringList{QStringLiteral("scan")}, QStringList{QStringLiteral("generate")}}) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const RunResult run = RunFeedwell(home, args);
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("No space left on device")) ||
                run.err.contains(QStringLiteral("disk is full")))
        << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("Settings written"))) << run.out.toStdString();
    EXPECT_EQ(Snapshot(home), before);
  }
}

}  // namespace
}  // namespace feedwell
