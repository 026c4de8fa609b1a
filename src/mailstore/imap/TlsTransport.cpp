/*
 * Implements the Transport byte stream over a QSslSocket that the object owns. Each call blocks
 * while the thread's events still run. ConnectTls builds the transport and runs Connect, which
 * turns on peer verification and TLS 1.2 or later. It then either handshakes at once (implicit
 * TLS) or stays on plain TCP until StartTls. The socket's signals only record state: errorOccurred
 * stores the error in error_ and sslErrors keeps the handshake's errors for the message. Each
 * waiting loop checks error_, then its goal, then the deadline, and otherwise calls
 * WaitForActivity and repeats.
 */
#include "mailstore/imap/TlsTransport.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <climits>
#include <optional>

#include "mailstore/imap/ImapErrors.h"

namespace feedwell::mailstore::imap {
namespace {

// The most bytes one Receive call hands back. The rest stays in the socket's buffer for the next
// call.
constexpr qint64 kReadChunk = 64 * 1024;

// Reads the PEM certificates that replace the default trust roots. An unreadable file, or one
// holding no certificate, raises Error instead of going on with an empty list.
QList<QSslCertificate> LoadCaFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("cannot read the CA file %1: %2").arg(path, file.errorString()));
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty())
    throw Error(QStringLiteral("the CA file %1 holds no PEM certificate").arg(path));
  return certificates;
}

// Builds a readable subject such as "CN=host, O=org" from the four fields in the table, in table
// order, with every value of a field listed. A certificate with none of them gives "(no subject)".
QString Subject(const QSslCertificate& certificate) {
  QStringList parts;
  const struct {
    QSslCertificate::SubjectInfo info;
    const char* name;
  } fields[] = {{QSslCertificate::CommonName, "CN"},
                {QSslCertificate::Organization, "O"},
                {QSslCertificate::OrganizationalUnitName, "OU"},
                {QSslCertificate::CountryName, "C"}};
  for (const auto& field : fields) {
    for (const QString& value : certificate.subjectInfo(field.info))
      parts << QLatin1String(field.name) + u'=' + value;
  }
  return parts.isEmpty() ? QStringLiteral("(no subject)") : parts.join(QStringLiteral(", "));
}

// The SHA-256 digest as 32 uppercase hex pairs joined by colons, e.g. "AB:01:…".
QString Fingerprint(const QSslCertificate& certificate) {
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

class TlsTransport : public Transport {
 public:
  // The lambdas only record what happened. A later error overwrites error_, and nothing ever
  // clears it, so a failed transport stays failed for every later call.
  explicit TlsTransport(TlsEndpoint endpoint) : endpoint_(std::move(endpoint)) {
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred,
                     [this](QAbstractSocket::SocketError error) { error_ = error; });
    QObject::connect(&socket_, &QSslSocket::sslErrors,
                     [this](const QList<QSslError>& errors) { sslErrors_ = errors; });
  }

  // abort drops the connection at once and discards any bytes not yet written.
  ~TlsTransport() override { socket_.abort(); }

  void Connect(const QDeadlineTimer& deadline) {
    // Checked first, so a missing TLS library gives a message with its version string instead of a
    // handshake failure.
    if (!QSslSocket::supportsSsl())
      throw ConnectionError(QStringLiteral("cannot connect to %1: TLS is not available on this system (%2)")
                                .arg(Where(), QSslSocket::sslLibraryVersionString()));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // A CA file replaces the whole default CA list, so only its certificates are trusted.
    if (!endpoint_.caFile.isEmpty()) config.setCaCertificates(LoadCaFile(endpoint_.caFile));
    socket_.setSslConfiguration(config);
    // The certificate must match the configured host name, not whatever name the socket resolved.
    socket_.setPeerVerifyName(endpoint_.host);
    // NoProxy makes the socket go straight to the server, whatever proxy the application sets.
    socket_.setProxy(QNetworkProxy::NoProxy);
    if (endpoint_.implicitTls) {
      socket_.connectToHostEncrypted(endpoint_.host, endpoint_.port);
    } else {
      socket_.connectToHost(endpoint_.host, endpoint_.port);
    }
    for (;;) {
      if (error_) throw ConnectionError(DescribeError());
      // Implicit TLS is done only once the handshake finished. Plain TCP is done once connected,
      // and STARTTLS is left to StartTls.
      if (endpoint_.implicitTls ? socket_.isEncrypted() : socket_.state() == QAbstractSocket::ConnectedState)
        return;
      // The deadline is tested after the goal, so a connection that completed just as time ran out
      // is still returned.
      if (deadline.hasExpired())
        throw ConnectionError(QStringLiteral("%1 did not answer in time (connecting)").arg(Where()));
      WaitForActivity(deadline);
    }
  }

  void Send(const QByteArray& bytes) override {
    // A recorded error is reported before the state check, so the message gives the cause rather
    // than only "closed".
    if (error_ || socket_.state() != QAbstractSocket::ConnectedState)
      throw ConnectionError(error_ ? DescribeError() : Closed());
    // write only queues the bytes; they go out while a later wait runs the event loop.
    socket_.write(bytes);
  }

  QByteArray Receive(const QDeadlineTimer& deadline, const QString& what) override {
    for (;;) {
      // Buffered bytes come before any error check, so data that arrived before the server closed
      // is still delivered. For example, 100 KB waiting gives 64 KB now and 36 KB on the next
      // call.
      if (socket_.bytesAvailable() > 0) return socket_.read(kReadChunk);
      if (error_) throw ConnectionError(DescribeError());
      if (socket_.state() != QAbstractSocket::ConnectedState) throw ConnectionError(Closed());
      if (deadline.hasExpired())
        throw ConnectionError(QStringLiteral("%1 did not answer in time (no %2)").arg(endpoint_.host, what));
      WaitForActivity(deadline);
    }
  }

  void StartTls(const QDeadlineTimer& deadline) override {
    // Bytes sent before the handshake would be read as if TLS had protected them.
    if (socket_.bytesAvailable() > 0)
      throw ProtocolError(
          QStringLiteral("%1 sent data right after agreeing to STARTTLS; the connection may have been "
                         "tampered with")
              .arg(Where()));
    // The handshake runs on the open plain connection with the configuration set in Connect,
    // including the CA list and peer name.
    socket_.startClientEncryption();
    for (;;) {
      if (error_) throw ConnectionError(DescribeError());
      if (socket_.isEncrypted()) return;
      if (socket_.state() != QAbstractSocket::ConnectedState) throw ConnectionError(Closed());
      if (deadline.hasExpired())
        throw ConnectionError(QStringLiteral("%1 did not answer in time (TLS handshake)").arg(Where()));
      WaitForActivity(deadline);
    }
  }

  bool Encrypted() const override { return socket_.isEncrypted(); }

  // After Close the socket is no longer connected, so Send and Receive raise the "closed" error.
  void Close() override { socket_.abort(); }

 private:
  QString Where() const { return QStringLiteral("%1:%2").arg(endpoint_.host).arg(endpoint_.port); }
  QString Closed() const { return QStringLiteral("the server %1 closed the connection").arg(Where()); }

  QString DescribeError() const {
    // Only called once error_ is set; the dereference relies on that.
    switch (*error_) {
      case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("cannot find the server %1 (host not found)").arg(endpoint_.host);
      case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("%1 refused the connection (is the server running, and is the port right?)")
            .arg(Where());
      case QAbstractSocket::RemoteHostClosedError:
        return Closed();
      case QAbstractSocket::SslHandshakeFailedError:
        return DescribeTlsFailure();
      default:
        // Other socket errors fall back to Qt's own error text.
        return QStringLiteral("cannot reach %1: %2").arg(Where(), socket_.errorString());
    }
  }

  QString DescribeTlsFailure() const {
    QStringList reasons;
    // The peer certificate can be null when the handshake failed early. The first SSL error that
    // carries a certificate then supplies it for the message.
    QSslCertificate certificate = socket_.peerCertificate();
    for (const QSslError& error : sslErrors_) {
      reasons << error.errorString();
      if (certificate.isNull()) certificate = error.certificate();
    }
    // With no SSL errors reported, the socket's error string is the only reason given.
    if (reasons.isEmpty()) reasons << socket_.errorString();
    QString message =
        QStringLiteral("TLS failure with %1: %2").arg(Where(), reasons.join(QStringLiteral("; ")));
    if (!certificate.isNull()) {
      message += QStringLiteral(". The server's certificate: %1, SHA-256 fingerprint %2")
                     .arg(Subject(certificate), Fingerprint(certificate));
    }
    // The hint about a private authority is added only when no CA file is configured.
    if (endpoint_.caFile.isEmpty())
      message +=
          QStringLiteral(". If the server uses a private certificate authority, set the account's CA file");
    return message;
  }

  // Lets the thread handle its events until the socket reports something or the deadline passes.
  void WaitForActivity(const QDeadlineTimer& deadline) {
    // Every socket signal that the wait loops care about ends this local loop, so the caller
    // re-checks its condition after each event. The timer ends it at the deadline.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket_, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket_, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket_, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    QObject::connect(&socket_, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    // Zero remaining means the deadline has passed, so the call returns at once and the caller's
    // check raises. A negative value (no deadline) and very long waits are clamped to INT_MAX ms,
    // about 24.8 days, because QTimer takes an int.
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0) return;
    timer.start(remaining < 0 || remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining));
    // A loop that will not run means the program is quitting: waiting on would only spin.
    if (loop.exec() < 0)
      throw ConnectionError(QStringLiteral("stopped talking to %1: the program is closing").arg(Where()));
  }

  TlsEndpoint endpoint_;
  QSslSocket socket_;
  // Empty until errorOccurred fires; every loop tests it first.
  std::optional<QAbstractSocket::SocketError> error_;
  QList<QSslError> sslErrors_;
};

}  // namespace

// The transport is returned only after Connect succeeds. If Connect throws, the unique_ptr
// destroys it and the destructor aborts the socket.
std::unique_ptr<Transport> ConnectTls(const TlsEndpoint& endpoint, const QDeadlineTimer& deadline) {
  auto transport = std::make_unique<TlsTransport>(endpoint);
  transport->Connect(deadline);
  return transport;
}

}  // namespace feedwell::mailstore::imap
