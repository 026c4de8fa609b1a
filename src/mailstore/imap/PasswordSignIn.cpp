/*
 * Signs in to an IMAP account with its user name and password, using SASL PLAIN when the server
 * offers it and LOGIN otherwise. The password lookup runs only after the TLS and capability checks
 * pass, so a refused connection never starts a password command or a keyring read.
 */
#include "common/Error.h"
#include "mailstore/imap/ImapConnection.h"
#include "mailstore/imap/SignIn.h"

namespace feedwell::mailstore::imap {
namespace {

class PasswordSignIn : public SignIn {
 public:
  PasswordSignIn(ImapAccount account, PasswordLookup password)
      : account_(std::move(account)), password_(std::move(password)) {}

  void Run(ImapConnection& connection) override {
    // Never a password over a connection that TLS does not protect.
    if (!connection.encrypted())
      throw Error(
          QStringLiteral("refusing to send the password of %1 without TLS").arg(account_.StoreName()));
    const bool plain = connection.Has("AUTH=PLAIN");
    // LOGINDISABLED rules out LOGIN, so with no AUTH=PLAIN as well there is nothing left to try.
    if (!plain && connection.Has("LOGINDISABLED"))
      throw Error(QStringLiteral("%1 offers no password sign-in (neither AUTH=PLAIN nor LOGIN)")
                      .arg(connection.server()));
    const QByteArray user = account_.user.toUtf8();
    const QByteArray password = password_(account_).toUtf8();
    Reply reply;
    if (plain) {
      // The SASL PLAIN message: an empty authorization identity, then the user and the password,
      // each preceded by a NUL byte.
      const QByteArray message = QByteArray() + '\0' + user + '\0' + password;
      reply = connection.Authenticate("PLAIN", message, nullptr);
    } else {
      reply = connection.Run(ImapCommand("LOGIN").String(user).String(password).Secret());
    }
    if (!reply.ok())
      throw Error(QStringLiteral("%1 refused the sign-in of %2: %3")
                      .arg(connection.server(), account_.StoreName(), reply.ServerText()));
  }

 private:
  ImapAccount account_;
  PasswordLookup password_;
};

}  // namespace

std::unique_ptr<SignIn> MakePasswordSignIn(const ImapAccount& account, PasswordLookup password) {
  return std::make_unique<PasswordSignIn>(account, std::move(password));
}

}  // namespace feedwell::mailstore::imap
