#include "support/PrivateKeyring.h"

#include <signal.h>

#include <QProcessEnvironment>
#include <QThread>

namespace feedwell::test {

QString PrivateKeyring::Start() {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
             QStringLiteral("--print-pid=1")});
  if (!bus.waitForFinished(10000)) return QStringLiteral("dbus-daemon did not start");
  const QList<QByteArray> lines = bus.readAllStandardOutput().split('\n');
  if (lines.size() < 2) return QStringLiteral("dbus-daemon printed no address");
  busPid_ = lines[1].trimmed().toLongLong();
  qputenv("DBUS_SESSION_BUS_ADDRESS", lines[0].trimmed());

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home_.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
  daemon_ = std::make_unique<QProcess>();
  daemon_->setProcessEnvironment(env);
  daemon_->start(
      QStringLiteral("gnome-keyring-daemon"),
      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
  if (!daemon_->waitForStarted(10000)) return QStringLiteral("gnome-keyring-daemon did not start");
  daemon_->write("login-password");  // the login password that unlocks it
  daemon_->waitForBytesWritten(5000);
  daemon_->closeWriteChannel();
  // Ready once the secrets service answers on the bus.
  for (int i = 0; i < 100; ++i) {
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
               QStringLiteral("string:org.freedesktop.secrets")});
    ask.waitForFinished(5000);
    if (ask.readAllStandardOutput().contains("boolean true")) return {};
    QThread::msleep(100);
  }
  return QStringLiteral("gnome-keyring-daemon did not come up: ") +
         QString::fromLocal8Bit(daemon_->readAllStandardError());
}

PrivateKeyring::~PrivateKeyring() {
  if (daemon_) {
    daemon_->kill();
    daemon_->waitForFinished(5000);
  }
  if (busPid_ > 0) ::kill(static_cast<pid_t>(busPid_), SIGTERM);
}

}  // namespace feedwell::test
