#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

// The byte stream under an IMAP connection. The real one is a TLS socket (TlsTransport.h); tests
// put a scripted server behind this interface.
namespace feedwell::mailstore::imap {

class Transport {
 public:
  virtual ~Transport() = default;

  // Queues bytes for the server. Raises ConnectionError when the connection is gone.
  virtual void Send(const QByteArray& bytes) = 0;
  // The bytes that arrived since the last call, waiting for some when there are none yet. The
  // wait lets the calling thread handle its events, so a window stays responsive. Raises
  // ConnectionError when the server closed the connection, on a network failure, and when
  // `deadline` passes first (naming `what`, the command being waited for).
  virtual QByteArray Receive(const QDeadlineTimer& deadline, const QString& what) = 0;
  // Turns on TLS over the open connection (STARTTLS) and verifies the server's certificate.
  virtual void StartTls(const QDeadlineTimer& deadline) = 0;
  // True once TLS protects the connection and the certificate was verified.
  virtual bool Encrypted() const = 0;
  virtual void Close() = 0;
};

}  // namespace feedwell::mailstore::imap
