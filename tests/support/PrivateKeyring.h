#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace feedwell::test {

// A desktop keyring of the test's own: a D-Bus session bus and gnome-keyring-daemon's secrets
// service on it, unlocked as a desktop login would, with DBUS_SESSION_BUS_ADDRESS pointing at it.
// Both are stopped when it goes. Start() answers why it could not start, or empty.
class PrivateKeyring {
 public:
  PrivateKeyring() = default;
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  QString Start();

 private:
  QTemporaryDir home_;
  std::unique_ptr<QProcess> daemon_;
  qint64 busPid_ = 0;
};

}  // namespace feedwell::test
