#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "mailstore/imap/ImapAccount.h"

namespace feedwell::mailstore::imap {

class ImapConnection;

// One way of signing in to an account. The store runs it once per connection, after TLS is up;
// another method (a SASL mechanism with a token, say) plugs in by implementing it.
class SignIn {
 public:
  virtual ~SignIn() = default;
  // Signs in on `connection`, which TLS protects and which is not signed in yet. Raises Error when
  // the server refuses, with the server's own text.
  virtual void Run(ImapConnection& connection) = 0;
};

// Where a password comes from; the default is LookUpPassword (Passwords.h).
using PasswordLookup = std::function<QString(const ImapAccount&)>;

// Signs in with the account's user and password: AUTHENTICATE PLAIN where offered, else LOGIN.
// The password is asked for only when the server is ready for it.
std::unique_ptr<SignIn> MakePasswordSignIn(const ImapAccount& account, PasswordLookup password);

}  // namespace feedwell::mailstore::imap
