#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace feedwell::test {

// A desktop keyring of the test's own: a private D-Bus session bus with gnome-keyring-daemon's
// secrets service on it, the daemon's files in a temporary home. Start points this process's
// DBUS_SESSION_BUS_ADDRESS at the bus, so that QtKeychain talks to this keyring and never to the
// user's. The daemon and the bus stop with the object.
//
// Start and StartDaemon report a failure as a fatal test failure; call them inside
// ASSERT_NO_FATAL_FAILURE so that the test stops there.
class PrivateKeyring {
 public:
  PrivateKeyring() = default;
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // The bus, then the daemon as StartDaemon(unlocked) starts it.
  void Start(bool unlocked = true);
  // gnome-keyring-daemon on the bus, back once its secrets service answers. `unlocked`: its login
  // keyring unlocked with a login password, as a desktop login leaves it; else locked, as a cron
  // job finds it.
  void StartDaemon(bool unlocked);
  void StopDaemon();

 private:
  QTemporaryDir home_;
  std::unique_ptr<QProcess> daemon_;
  qint64 busPid_ = 0;
};

}  // namespace feedwell::test
