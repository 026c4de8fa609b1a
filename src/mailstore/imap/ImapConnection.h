#pragma once

#include <QByteArray>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "mailstore/imap/ResponseParser.h"
#include "mailstore/imap/Transport.h"

// One IMAP4rev1 connection: sends commands one at a time and collects each one's answer. It knows
// nothing of mailboxes or messages; the store above it decides what to ask.
namespace feedwell::mailstore::imap {

// A command line built from its arguments, so that strings are quoted or sent as literals as
// their bytes need.
class ImapCommand {
 public:
  explicit ImapCommand(QByteArray verb);
  ImapCommand& Atom(const QByteArray& atom);
  ImapCommand& Number(quint64 number);
  // A string argument: quoted when its bytes allow, else a literal.
  ImapCommand& String(const QByteArray& bytes);
  // Arguments that carry a secret: traces show the verb only.
  ImapCommand& Secret();

  const QByteArray& verb() const { return verb_; }
  bool secret() const { return secret_; }

  struct Piece {
    QByteArray text;  // text to send as is, or a literal's bytes
    bool literal = false;
  };
  const std::vector<Piece>& pieces() const { return pieces_; }

 private:
  QByteArray verb_;
  std::vector<Piece> pieces_;
  bool secret_ = false;
};

// A command's answer: the tagged status and the untagged data the server sent meanwhile.
struct Reply {
  QByteArray status;  // OK, NO or BAD
  QByteArray code;
  QByteArray codeData;
  QByteArray text;
  std::vector<Response> data;

  bool ok() const { return status == "OK"; }
  // The server's text for a user: "[CODE] text".
  QString ServerText() const;
};

// Counts shared by every connection of a store, for tests and benchmarks.
struct ImapTraffic {
  qint64 commands = 0;
  qint64 bytesSent = 0;
  qint64 bytesReceived = 0;
};

struct ConnectionOptions {
  ParserLimits limits;
  std::chrono::milliseconds commandTimeout{60000};
  // Bytes one command's answer may bring in all (a server that floods one answer is cut off).
  qint64 maxReplyBytes = 256LL << 20;
  std::shared_ptr<ImapTraffic> traffic;
  // Each command line as sent, with secrets and literals left out.
  std::function<void(const QByteArray& line)> onCommand;
};

class ImapConnection {
 public:
  // `server` names the server in messages ("mail.example.org").
  ImapConnection(std::unique_ptr<Transport> transport, QString server, ConnectionOptions options);
  ~ImapConnection();
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  // Reads the server's greeting. Raises ConnectionError when the server refuses (BYE) or sends
  // something else. Answers whether the server already signed the client in (PREAUTH).
  bool ReadGreeting(const QDeadlineTimer& deadline);
  // STARTTLS; raises when the server does not offer it or the handshake fails. The capabilities
  // are asked again afterwards, as those sent before TLS cannot be trusted.
  void StartTls(const QDeadlineTimer& deadline);

  // The server's capabilities (upper case), asked for when not known yet.
  const QSet<QByteArray>& Capabilities();
  bool Has(const char* capability) { return Capabilities().contains(QByteArray(capability)); }
  // Forgets the capabilities (they change after signing in unless the server says them again).
  void ForgetCapabilities() { capabilities_.clear(); }

  // Sends a command and waits for its answer. NO and BAD come back to the caller; a failed
  // connection raises ConnectionError, and so does every later call.
  Reply Run(const ImapCommand& command);
  // Runs AUTHENTICATE: `initial` is the client's first message (sent with the command when the
  // server offers SASL-IR), `respond` answers each challenge. Messages are raw bytes; the base64
  // coding is done here. Traces never show them.
  Reply Authenticate(const QByteArray& mechanism, const std::optional<QByteArray>& initial,
                     const std::function<QByteArray(const QByteArray& challenge)>& respond);
  // LOGOUT, and the connection is closed. Never raises.
  void Logout();

  bool broken() const { return broken_; }
  bool encrypted() const;
  const QString& server() const { return server_; }

 private:
  QByteArray NextTag();
  void SendLine(const QByteArray& line);
  void SendCommand(const QByteArray& tag, const ImapCommand& command);
  // The next response, reading from the transport as needed.
  Response NextResponse(const QDeadlineTimer& deadline, const QString& waitingFor);
  // Reads until the tagged answer to `tag`; continuation requests go to `onContinuation`.
  Reply Collect(const QByteArray& tag, const QDeadlineTimer& deadline, const QString& what,
                const std::function<void(const Response&)>& onContinuation);
  void Note(const Response& response);
  void ForgetCapabilitiesAfterSignIn(const QByteArray& verb, const Reply& reply);
  QDeadlineTimer CommandDeadline() const;
  template <typename F>
  auto Guard(F&& action) -> decltype(action());

  std::unique_ptr<Transport> transport_;
  QString server_;
  ConnectionOptions options_;
  ResponseParser parser_;
  QSet<QByteArray> capabilities_;
  quint64 nextTag_ = 1;
  bool broken_ = false;
  QString brokenReason_;
};

}  // namespace feedwell::mailstore::imap
