#pragma once

#include "mailstore/MailStore.h"

namespace feedwell::mailstore::imap {

// The connection to the server can no longer be used: it closed, timed out, failed TLS, or the
// server broke the protocol. Whatever the session was doing fails with it.
class ConnectionError : public StoreUnavailable {
 public:
  using StoreUnavailable::StoreUnavailable;
};

// The server sent something that is not IMAP or that breaks one of our limits.
class ProtocolError : public ConnectionError {
 public:
  using ConnectionError::ConnectionError;
};

}  // namespace feedwell::mailstore::imap
