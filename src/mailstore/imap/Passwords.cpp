/*
 * Gets account passwords either by running a shell command or through the desktop keyring, and
 * turns every failure into an Error that names the account. RunPasswordCommand collects the
 * command's output while a local event loop waits. LookUpPassword uses the command when one is set
 * and reads the keyring only when none is.
 */
#include "mailstore/imap/Passwords.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <memory>

#include "common/Error.h"
#include "mailstore/EventWait.h"
#include "mailstore/Keyring.h"

namespace feedwell::mailstore::imap {
namespace {

constexpr qint64 kMostCommandOutput = 64 * 1024;

// Keeps the text before the first newline and drops a trailing CR, so "secret\r\nrest" gives
// "secret"; bytes without a newline are taken whole.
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
  // Runs on every wake of the wait and once more after it. Standard output is kept up to the cap;
  // standard error stops growing once 4096 bytes are held, since only its first line is ever
  // reported.
  auto drain = [&] {
    output += process.readAllStandardOutput();
    const QByteArray more = process.readAllStandardError();
    if (errors.size() < 4096) errors += more.left(4096);
    if (output.size() > kMostCommandOutput && !tooLong) {
      tooLong = true;
      // The tooLong flag limits this to one kill, and the process ending wakes the wait.
      process.kill();
    }
  };
  process.start();
  // Closing stdin lets a command that reads input see end of file instead of waiting for it.
  process.closeWriteChannel();
  const bool done = WaitUntil(
      [&] {
        drain();
        return process.state() == QProcess::NotRunning;
      },
      QDeadlineTimer(timeout),
      [&](QEventLoop& loop) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
      });
  const QString subject = QStringLiteral("the password command of %1").arg(storeName);
  if (!done) {
    process.kill();
    // Gives the killed process up to a second to exit before the QProcess goes out of scope; a
    // 30000 ms timeout is reported as 30 s.
    process.waitForFinished(1000);
    throw Error(QStringLiteral("%1 did not finish within %2 s").arg(subject).arg(timeout.count() / 1000));
  }
  // Picks up output that arrived between the last wake and the exit.
  drain();
  // Checked before the exit status because the kill above also makes the exit abnormal, and this
  // way the message names the size instead.
  if (tooLong) throw Error(QStringLiteral("%1 printed more than 64 KB").arg(subject));
  if (process.error() == QProcess::FailedToStart)
    throw Error(QStringLiteral("%1 could not start: %2").arg(subject, process.errorString()));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    // Only standard error feeds the message, so a password printed on standard output never
    // appears in it.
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
  const KeyringResult read = ReadKeyring(account.url, timeout);
  KeyringAnswer answer;
  if (!read.ok) {
    answer.problem = read.problem;
  } else if (!read.value) {
    answer.problem = QStringLiteral("the desktop keyring holds no password for it");
  } else {
    answer.password = read.value;
  }
  return answer;
}

void WriteKeyringPassword(const ImapAccount& account, const QString& password,
                          std::chrono::milliseconds timeout) {
  const KeyringResult written = WriteKeyring(account.url, password, timeout);
  if (!written.ok)
    throw Error(
        QStringLiteral("the password of %1 was not kept: %2").arg(account.StoreName(), written.problem));
}

void DeleteKeyringPassword(const ImapAccount& account, std::chrono::milliseconds timeout) {
  const KeyringResult deleted = DeleteFromKeyring(account.url, timeout);
  if (!deleted.ok)
    throw Error(
        QStringLiteral("the password of %1 was not removed: %2").arg(account.StoreName(), deleted.problem));
}

QString LookUpPassword(const ImapAccount& account) {
  if (!account.passwordCommand.isEmpty())
    return RunPasswordCommand(account.passwordCommand, account.StoreName());
  const KeyringAnswer answer = ReadKeyringPassword(account);
  // A keyring entry holding an empty string counts as no password.
  if (answer.password && !answer.password->isEmpty()) return *answer.password;
  throw Error(QStringLiteral("no password for %1: %2. Run \"feedwell login %1\" to keep one in the desktop "
                             "keyring, or give the account a password command")
                  .arg(account.StoreName(), answer.problem));
}

}  // namespace feedwell::mailstore::imap
