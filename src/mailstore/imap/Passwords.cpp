#include "mailstore/imap/Passwords.h"

#include <qt6keychain/keychain.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "common/Error.h"

namespace feedwell::mailstore::imap {
namespace {

constexpr qint64 kMostCommandOutput = 64 * 1024;
const QString kKeyringService = QStringLiteral("feedwell");

// Runs a local event loop until `done` answers true or the time is up; answers whether it was done.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void(QEventLoop&)>& connect) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(loop);
    timer.start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    if (loop.exec() < 0) return false;  // the program is quitting: no event will come
  }
  return true;
}

// A keyring job runs on its own: a job that outlives our wait deletes itself when it ends.
struct JobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QString password;
};

std::shared_ptr<JobOutcome> RunJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
  auto outcome = std::make_shared<JobOutcome>();
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
    outcome->finished = true;
    outcome->error = finished->error();
    outcome->errorText = finished->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
      outcome->password = read->textData();
  });
  job->start();
  WaitUntil(
      [&] { return outcome->finished; }, timeout,
      [&](QEventLoop& loop) { QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit); });
  return outcome;
}

QString FirstLine(const QByteArray& bytes) {
  const qsizetype end = bytes.indexOf('\n');
  QByteArray line = end < 0 ? bytes : bytes.left(end);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

QString RunPasswordCommand(const QString& command, const QString& storeName,
                           std::chrono::milliseconds timeout) {
  QProcess process;
  process.setProgram(QStringLiteral("/bin/sh"));
  process.setArguments({QStringLiteral("-c"), command});
  QByteArray output;
  QByteArray errors;
  bool tooLong = false;
  auto drain = [&] {
    output += process.readAllStandardOutput();
    const QByteArray more = process.readAllStandardError();
    if (errors.size() < 4096) errors += more.left(4096);
    if (output.size() > kMostCommandOutput && !tooLong) {
      tooLong = true;
      process.kill();
    }
  };
  process.start();
  process.closeWriteChannel();
  const bool done = WaitUntil(
      [&] {
        drain();
        return process.state() == QProcess::NotRunning;
      },
      timeout,
      [&](QEventLoop& loop) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
      });
  const QString subject = QStringLiteral("the password command of %1").arg(storeName);
  if (!done) {
    process.kill();
    process.waitForFinished(1000);
    throw Error(QStringLiteral("%1 did not finish within %2 s").arg(subject).arg(timeout.count() / 1000));
  }
  drain();
  if (tooLong) throw Error(QStringLiteral("%1 printed more than 64 KB").arg(subject));
  if (process.error() == QProcess::FailedToStart)
    throw Error(QStringLiteral("%1 could not start: %2").arg(subject, process.errorString()));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    const QString why = FirstLine(errors).left(200).trimmed();
    throw Error(QStringLiteral("%1 failed (exit status %2)%3")
                    .arg(subject)
                    .arg(process.exitCode())
                    .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
  }
  const QString password = FirstLine(output);
  if (password.isEmpty()) throw Error(QStringLiteral("%1 printed no password").arg(subject));
  return password;
}

KeyringAnswer ReadKeyringPassword(const ImapAccount& account, std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
  job->setKey(account.url);
  const std::shared_ptr<JobOutcome> outcome = RunJob(job, timeout);
  KeyringAnswer answer;
  if (!outcome->finished) {
    answer.problem =
        QStringLiteral("the desktop keyring did not answer within %1 s").arg(timeout.count() / 1000);
  } else if (outcome->error == QKeychain::EntryNotFound) {
    answer.problem = QStringLiteral("the desktop keyring holds no password for it");
  } else if (outcome->error != QKeychain::NoError) {
    answer.problem = QStringLiteral("the desktop keyring cannot be read (%1)").arg(outcome->errorText);
  } else {
    answer.password = outcome->password;
  }
  return answer;
}

void WriteKeyringPassword(const ImapAccount& account, const QString& password,
                          std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::WritePasswordJob(kKeyringService);
  job->setKey(account.url);
  job->setTextData(password);
  const std::shared_ptr<JobOutcome> outcome = RunJob(job, timeout);
  if (!outcome->finished)
    throw Error(QStringLiteral("the desktop keyring did not answer within %1 s").arg(timeout.count() / 1000));
  if (outcome->error != QKeychain::NoError)
    throw Error(QStringLiteral("the desktop keyring did not keep the password of %1: %2")
                    .arg(account.StoreName(), outcome->errorText));
}

void DeleteKeyringPassword(const ImapAccount& account, std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
  job->setKey(account.url);
  const std::shared_ptr<JobOutcome> outcome = RunJob(job, timeout);
  if (!outcome->finished)
    throw Error(QStringLiteral("the desktop keyring did not answer within %1 s").arg(timeout.count() / 1000));
  if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound)
    throw Error(QStringLiteral("the desktop keyring did not remove the password of %1: %2")
                    .arg(account.StoreName(), outcome->errorText));
}

QString LookUpPassword(const ImapAccount& account) {
  if (!account.passwordCommand.isEmpty())
    return RunPasswordCommand(account.passwordCommand, account.StoreName());
  const KeyringAnswer answer = ReadKeyringPassword(account);
  if (answer.password && !answer.password->isEmpty()) return *answer.password;
  throw Error(QStringLiteral("no password for %1: %2. Run \"feedwell login %1\" to keep one in the desktop "
                             "keyring, or give the account a password command")
                  .arg(account.StoreName(), answer.problem));
}

}  // namespace feedwell::mailstore::imap
