/*
 * Gives tests a private D-Bus session bus with a gnome-keyring-daemon that offers only the secrets
 * component, its files kept in the object's temporary folder. Start forks dbus-daemon, points this
 * process's DBUS_SESSION_BUS_ADDRESS at it and keeps its pid. StartDaemon then runs the keyring in
 * the foreground and waits until the bus reports an owner for the secrets name. The destructor
 * stops the daemon first and the bus after it.
 */
#include "support/PrivateKeyring.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QThread>

namespace feedwell::test {
namespace {

// Asks the bus whether the secrets name has an owner. answer keeps both outputs for the failure
// message.
bool SecretsServiceAnswers(QByteArray* answer) {
  QProcess ask;
  ask.start(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
             QStringLiteral("string:org.freedesktop.secrets")});
  ask.waitForFinished(5000);
  const QByteArray out = ask.readAllStandardOutput();
  *answer = out + ask.readAllStandardError();
  return out.contains("boolean true");
}

}  // namespace

PrivateKeyring::~PrivateKeyring() {
  StopDaemon();
  if (busPid_ > 0) ::kill(static_cast<pid_t>(busPid_), SIGTERM);
}

void PrivateKeyring::Start(bool unlocked) {
  ASSERT_TRUE(home_.isValid());
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
             QStringLiteral("--print-pid=1")});
  ASSERT_TRUE(bus.waitForFinished(10000));
  const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
  ASSERT_GE(lines.size(), 2);
  // The code expects the address on the first line of output and the bus's pid on the second.
  busPid_ = lines[1].trimmed().toLongLong();
  qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());
  StartDaemon(unlocked);
}

void PrivateKeyring::StartDaemon(bool unlocked) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
  // No display: a locked keyring must not wait for a password prompt.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(env);
  QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
  if (unlocked) arguments << QStringLiteral("--unlock");
  daemon_->start(QStringLiteral("gnome-keyring-daemon"), arguments);
  ASSERT_TRUE(daemon_->waitForStarted(10000));
  // --unlock reads the login password from standard input. Written now: no event loop runs here
  // to send it later.
  if (unlocked) {
    daemon_->write("login-password");
    daemon_->waitForBytesWritten(5000);
  }
  daemon_->closeWriteChannel();
  QByteArray answer;
  // Asks up to 100 times, 100 ms apart, so about ten seconds pass before the test fails.
  for (int i = 0; i < 100; ++i) {
    if (SecretsServiceAnswers(&answer)) return;
    QThread::msleep(100);
  }
  FAIL() << "gnome-keyring-daemon did not come up: " << daemon_->readAllStandardError().toStdString()
         << daemon_->readAllStandardOutput().toStdString() << " state " << daemon_->state() << " exit "
         << daemon_->exitCode() << " / " << answer.toStdString();
}

void PrivateKeyring::StopDaemon() {
  // Safe to call repeatedly: after the first call daemon_ is empty.
  if (!daemon_) return;
  daemon_->kill();
  daemon_->waitForFinished(5000);
  daemon_.reset();
}

}  // namespace feedwell::test
