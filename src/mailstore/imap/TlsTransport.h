#pragma once

#include <QString>
#include <memory>

#include "mailstore/imap/Transport.h"

namespace feedwell::mailstore::imap {

// Where to connect and how to trust the server.
struct TlsEndpoint {
  QString host;
  quint16 port = 993;
  bool implicitTls = true;  // false: plain TCP until STARTTLS
  QString caFile;           // PEM certificates to trust instead of the system's; empty: the system's
};

// Connects to the server on a QSslSocket: with implicit TLS the handshake is done and the
// certificate verified (against the trust store and the host name) before this returns. Raises
// ConnectionError naming the host and the reason: host not found, connection refused, no answer
// before `deadline`, or a TLS failure naming the certificate's subject and SHA-256 fingerprint.
std::unique_ptr<Transport> ConnectTls(const TlsEndpoint& endpoint, const QDeadlineTimer& deadline);

}  // namespace feedwell::mailstore::imap
