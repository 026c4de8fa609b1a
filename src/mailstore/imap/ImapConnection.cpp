/*
 * Drives one IMAP connection. ImapCommand turns arguments into pieces of plain text and literals.
 * SendCommand writes those pieces, waiting for the server's continuation before each literal
 * unless LITERAL+ is already known, and Collect reads parsed responses until the tagged answer
 * carrying the same tag, keeping untagged data within a byte bound. Run and Authenticate go
 * through Guard, which marks the connection broken on any ConnectionError and closes the
 * transport, so later guarded calls fail with the first failure's message. Note inspects responses
 * for capability lists and BYE, and the cached capabilities are cleared after STARTTLS and after a
 * sign-in that did not restate them.
 */
#include "mailstore/imap/ImapConnection.h"

#include <cstring>

namespace feedwell::mailstore::imap {
namespace {

// Bytes that a quoted string may carry: 7-bit text without CR, LF and NUL.
bool Quotable(const QByteArray& bytes) {
  // Strings over 1024 bytes are never quoted; String then sends them as literals.
  if (bytes.size() > 1024) return false;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Only NUL, CR, LF and 8-bit bytes rule out quoting; double quotes and backslashes are escaped
    // by Quote instead.
    if (u == 0 || u == '\r' || u == '\n' || u >= 0x80) return false;
  }
  return true;
}

// Bytes that may go as an atom: what an atom allows, less the list wildcards and ']'.
bool Atomic(const QByteArray& bytes) {
  // An empty string is never an atom; it falls through to Quotable, which accepts it, so it goes
  // as "".
  if (bytes.isEmpty() || bytes.size() > 1024) return false;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Space, control bytes, DEL, 8-bit bytes and the listed specials rule out an atom: "INBOX"
    // passes, while "My Mail" fails on the space and goes quoted.
    if (u <= 0x20 || u >= 0x7f || std::strchr("(){%*\"\\]", c)) return false;
  }
  return true;
}

// Callers check Quotable first, so only double quotes and backslashes need escaping: a"b becomes
// "a\"b".
QByteArray Quote(const QByteArray& bytes) {
  QByteArray quoted = "\"";
  for (char c : bytes) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

QString Seconds(std::chrono::milliseconds duration) {
  // Three significant digits: 60000 ms gives "60 s" and 1500 ms gives "1.5 s".
  return QString::number(duration.count() / 1000.0, 'g', 3) + QStringLiteral(" s");
}

}  // namespace

ImapCommand::ImapCommand(QByteArray verb) : verb_(std::move(verb)) {
  // The verb opens the first plain piece; each later argument is appended to the last plain piece
  // with a leading space.
  pieces_.push_back({verb_, false});
}

ImapCommand& ImapCommand::Atom(const QByteArray& atom) {
  // The last piece is always plain, because String pushes an empty plain piece after every
  // literal.
  pieces_.back().text += ' ' + atom;
  return *this;
}

ImapCommand& ImapCommand::Number(quint64 number) {
  return Atom(QByteArray::number(number));
}

ImapCommand& ImapCommand::String(const QByteArray& bytes) {
  if (Atomic(bytes)) return Atom(bytes);
  if (Quotable(bytes)) return Atom(Quote(bytes));
  // The separating space stays on the text before the literal, so the {size} marker follows it on
  // the same line.
  pieces_.back().text += ' ';
  pieces_.push_back({bytes, true});
  // Arguments after the literal go into this new piece, which SendCommand sends right after the
  // literal's bytes.
  pieces_.push_back({QByteArray(), false});
  return *this;
}

ImapCommand& ImapCommand::Secret() {
  secret_ = true;
  return *this;
}

QString Reply::ServerText() const {
  QString text = QString::fromUtf8(this->text).trimmed();
  // With code "ALERT" and text "Quota near" this gives "[ALERT] Quota near"; with neither, the
  // bare status such as "NO".
  if (!code.isEmpty()) text = QStringLiteral("[%1] %2").arg(QString::fromLatin1(code), text);
  return text.isEmpty() ? QString::fromLatin1(status) : text;
}

ImapConnection::ImapConnection(std::unique_ptr<Transport> transport, QString server,
                               ConnectionOptions options)
    : transport_(std::move(transport)),
      server_(std::move(server)),
      options_(std::move(options)),
      parser_(options_.limits) {}

ImapConnection::~ImapConnection() {
  if (transport_) transport_->Close();
}

bool ImapConnection::encrypted() const {
  return transport_ && transport_->Encrypted();
}

QDeadlineTimer ImapConnection::CommandDeadline() const {
  // Each call starts a fresh commandTimeout, counted from the moment the timer is built.
  return QDeadlineTimer(options_.commandTimeout);
}

// Every failure of the connection is kept: the session above must not go on as if nothing happened.
template <typename F>
auto ImapConnection::Guard(F&& action) -> decltype(action()) {
  // Once broken, a guarded call fails at once with the recorded reason, without touching the
  // transport.
  if (broken_) throw ConnectionError(brokenReason_);
  try {
    return action();
  } catch (const ConnectionError& error) {
    // ProtocolError derives from ConnectionError, so protocol breaches break the connection too;
    // the first reason is the one later calls report.
    broken_ = true;
    brokenReason_ = error.message();
    transport_->Close();
    throw;
  }
}

QByteArray ImapConnection::NextTag() {
  // Tags run A1, A2 and so on; Collect rejects a tagged answer whose tag differs from the one just
  // sent.
  return "A" + QByteArray::number(nextTag_++);
}

void ImapConnection::SendLine(const QByteArray& line) {
  transport_->Send(line);
  // The counters are shared by every connection of a store and are only updated when a traffic
  // object was given.
  if (options_.traffic) options_.traffic->bytesSent += line.size();
}

Response ImapConnection::NextResponse(const QDeadlineTimer& deadline, const QString& waitingFor) {
  for (;;) {
    // The parser may still hold complete responses from an earlier read, so it is drained before
    // the transport is read again.
    if (std::optional<Response> response = parser_.Next()) return std::move(*response);
    const QByteArray bytes = transport_->Receive(deadline, waitingFor);
    if (options_.traffic) options_.traffic->bytesReceived += bytes.size();
    parser_.Feed(bytes);
  }
}

// Untagged answers that matter whatever the command: capabilities, and BYE, which ends the
// connection (LOGOUT handles its own).
void ImapConnection::Note(const Response& response) {
  // A CAPABILITY response code, in the greeting or in a tagged or untagged status, replaces the
  // whole set.
  if (response.code == "CAPABILITY" && response.kind != Response::Kind::Continuation) {
    capabilities_.clear();
    for (const QByteArray& word : response.codeData.split(' '))
      if (!word.isEmpty()) capabilities_.insert(word.toUpper());
  }
  // Untagged CAPABILITY data also replaces the set; atoms are stored upper case, so Has must be
  // given upper-case names.
  if (response.kind == Response::Kind::Untagged && response.name == "CAPABILITY") {
    capabilities_.clear();
    for (const Value& value : response.data)
      if (value.type == Value::Type::Atom) capabilities_.insert(value.bytes.toUpper());
  }
  // BYE raises ConnectionError; inside Guard this marks the connection broken. Logout reads its
  // answers without Note, so its BYE does not raise.
  if (response.kind == Response::Kind::Untagged && response.name == "BYE") {
    const QString text = QString::fromUtf8(response.text).trimmed();
    throw ConnectionError(QStringLiteral("the server %1 closed the connection%2")
                              .arg(server_, text.isEmpty() ? QString() : QStringLiteral(": ") + text));
  }
}

bool ImapConnection::ReadGreeting(const QDeadlineTimer& deadline) {
  return Guard([&] {
    const Response greeting = NextResponse(deadline, QStringLiteral("greeting"));
    Note(greeting);
    // Only an untagged OK or PREAUTH is a greeting; BYE has already raised in Note.
    if (greeting.kind != Response::Kind::Untagged || (greeting.name != "OK" && greeting.name != "PREAUTH"))
      throw ProtocolError(QStringLiteral("%1 did not greet as an IMAP server does").arg(server_));
    return greeting.name == "PREAUTH";
  });
}

void ImapConnection::StartTls(const QDeadlineTimer& deadline) {
  // Has may first run CAPABILITY; this refusal is raised outside Guard, so the connection itself
  // is not marked broken.
  if (!Has("STARTTLS"))
    throw ConnectionError(
        QStringLiteral("%1 does not offer STARTTLS, so the connection cannot be protected; use imaps:// "
                       "if the server offers TLS on its own port")
            .arg(server_));
  // Run hands back NO and BAD as a reply; they are turned into a failure just below.
  const Reply reply = Run(ImapCommand("STARTTLS"));
  Guard([&] {
    if (!reply.ok())
      throw ConnectionError(QStringLiteral("%1 refused STARTTLS: %2").arg(server_, reply.ServerText()));
    // Bytes buffered before the handshake arrived in the clear, and they would later be read as if
    // protected, so any leftover ends the connection.
    if (!parser_.Idle())
      throw ProtocolError(QStringLiteral("%1 sent data right after agreeing to STARTTLS; the connection may "
                                         "have been tampered with")
                              .arg(server_));
    transport_->StartTls(deadline);
  });
  // Capabilities learned before TLS are dropped; the next Has or Capabilities asks again over the
  // protected connection.
  capabilities_.clear();
}

const QSet<QByteArray>& ImapConnection::Capabilities() {
  // An empty set means unknown, so the server is asked only when someone needs the set.
  if (capabilities_.isEmpty()) {
    const Reply reply = Run(ImapCommand("CAPABILITY"));
    if (!reply.ok() || capabilities_.isEmpty())
      Guard([&]() -> int {
        throw ProtocolError(
            QStringLiteral("%1 did not tell its capabilities: %2").arg(server_, reply.ServerText()));
      });
  }
  return capabilities_;
}

void ImapConnection::SendCommand(const QByteArray& tag, const ImapCommand& command) {
  // Only capabilities already known are consulted; SendCommand never asks for them, so LITERAL+ is
  // unused until they have been learned.
  const bool nonSynchronizing = capabilities_.contains("LITERAL+");
  const std::vector<ImapCommand::Piece>& pieces = command.pieces();
  // `trace` mirrors `pending` but shows only {size} for literals, so onCommand never receives
  // literal bytes.
  QByteArray trace = tag + ' ';
  QByteArray pending = tag + ' ';
  for (size_t i = 0; i < pieces.size(); ++i) {
    const ImapCommand::Piece& piece = pieces[i];
    if (!piece.literal) {
      pending += piece.text;
      trace += piece.text;
      continue;
    }
    const QByteArray size = QByteArray::number(piece.text.size());
    trace += '{' + size + '}';
    if (nonSynchronizing) {
      // With LITERAL+ the literal goes inline without waiting: a 3-byte "abc" becomes
      // "{3+}\r\nabc".
      pending += '{' + size + "+}\r\n" + piece.text;
      continue;
    }
    // Without LITERAL+, the text up to the {size} marker goes out first, and the bytes follow only
    // after the server's "+".
    SendLine(pending + '{' + size + "}\r\n");
    pending.clear();
    // The server must ask for the literal; a tagged answer instead means it refused the command.
    // Untagged data may come first.
    const QDeadlineTimer deadline = CommandDeadline();
    for (;;) {
      const Response answer =
          NextResponse(deadline, QStringLiteral("answer to %1").arg(QString::fromLatin1(command.verb())));
      // Responses read while waiting still pass through Note, so a BYE or a capability update is
      // not lost.
      Note(answer);
      if (answer.kind == Response::Kind::Continuation) break;
      // The tag is not compared here; inside Run this ProtocolError also marks the connection
      // broken.
      if (answer.kind == Response::Kind::Tagged)
        throw ProtocolError(
            QStringLiteral("%1 refused %2: %3")
                .arg(server_, QString::fromLatin1(command.verb()), QString::fromUtf8(answer.text)));
    }
    SendLine(piece.text);
  }
  // Whatever follows the last literal, or the whole command when there is none, is closed with
  // CRLF.
  SendLine(pending + "\r\n");
  if (options_.traffic) ++options_.traffic->commands;
  // Secret commands trace as "tag VERB …", so an AUTHENTICATE initial response never reaches
  // onCommand.
  if (options_.onCommand) options_.onCommand(command.secret() ? tag + ' ' + command.verb() + " …" : trace);
}

Reply ImapConnection::Collect(const QByteArray& tag, const QDeadlineTimer& deadline, const QString& what,
                              const std::function<void(const Response&)>& onContinuation) {
  Reply reply;
  // A rough size of the kept untagged data: each value's bytes plus 16, and each response's code
  // data plus 64.
  qint64 bytes = 0;
  for (;;) {
    Response response = NextResponse(deadline, what);
    Note(response);
    switch (response.kind) {
      case Response::Kind::Continuation:
        // Only Authenticate passes a handler; for Run any continuation request is a protocol
        // error.
        if (!onContinuation)
          throw ProtocolError(
              QStringLiteral("%1 asked for more of a command that was complete").arg(server_));
        onContinuation(response);
        break;
      case Response::Kind::Tagged:
        // Commands go one at a time, so any other tag means the server is out of step.
        if (response.tag != tag)
          throw ProtocolError(QStringLiteral("%1 answered a command that was not sent (tag %2)")
                                  .arg(server_, Printable(response.tag, 20)));
        reply.status = response.name;
        reply.code = response.code;
        reply.codeData = response.codeData;
        reply.text = response.text;
        return reply;
      case Response::Kind::Untagged:
        // Status lines without a code say nothing the store needs; everything else is kept, within
        // a bound, so that a server cannot fill memory within one answer.
        if (response.IsStatus() && response.code.isEmpty()) break;
        for (const Value& value : response.data) bytes += value.bytes.size() + 16;
        bytes += response.codeData.size() + 64;
        // The default limit of 256 MiB is reported as 256 MB through the shift by 20.
        if (bytes > options_.maxReplyBytes)
          throw ProtocolError(QStringLiteral("%1 sent more than %2 MB in answer to one command")
                                  .arg(server_)
                                  .arg(options_.maxReplyBytes >> 20));
        reply.data.push_back(std::move(response));
        break;
    }
  }
}

Reply ImapConnection::Run(const ImapCommand& command) {
  return Guard([&] {
    const QByteArray tag = NextTag();
    // For example "answer to SELECT within 60 s", used by the transport when it reports a timeout.
    const QString what = QStringLiteral("answer to %1 within %2")
                             .arg(QString::fromLatin1(command.verb()), Seconds(options_.commandTimeout));
    // The deadline starts before sending and bounds the whole answer; literal continuations wait
    // under their own deadlines.
    const QDeadlineTimer deadline = CommandDeadline();
    SendCommand(tag, command);
    Reply reply = Collect(tag, deadline, what, nullptr);
    ForgetCapabilitiesAfterSignIn(command.verb(), reply);
    return reply;
  });
}

// Capabilities may change once signed in; unless the server said them again, ask when needed.
void ImapConnection::ForgetCapabilitiesAfterSignIn(const QByteArray& verb, const Reply& reply) {
  // When the tagged OK carries [CAPABILITY ...], Note has already refreshed the set, so it is
  // kept.
  if (reply.ok() && (verb == "LOGIN" || verb == "AUTHENTICATE") && reply.code != "CAPABILITY")
    capabilities_.clear();
}

Reply ImapConnection::Authenticate(const QByteArray& mechanism, const std::optional<QByteArray>& initial,
                                   const std::function<QByteArray(const QByteArray&)>& respond) {
  return Guard([&] {
    const QByteArray tag = NextTag();
    ImapCommand command("AUTHENTICATE");
    // Marked secret, so the trace hides the mechanism arguments and the initial response.
    command.Atom(mechanism).Secret();
    bool initialSent = false;
    if (initial && Has("SASL-IR")) {
      // With SASL-IR an empty initial response is sent as a lone "=", which tells it apart from
      // having no initial response at all.
      command.Atom(initial->isEmpty() ? QByteArray("=") : initial->toBase64());
      initialSent = true;
    }
    const QString what =
        QStringLiteral("answer to AUTHENTICATE within %1").arg(Seconds(options_.commandTimeout));
    const QDeadlineTimer deadline = CommandDeadline();
    SendCommand(tag, command);
    int rounds = 0;
    Reply reply = Collect(tag, deadline, what, [&](const Response& challenge) {
      // A server that never ends the exchange is cut off after 16 challenges.
      if (++rounds > 16) throw ProtocolError(QStringLiteral("%1 kept asking during sign-in").arg(server_));
      QByteArray answer;
      // Without SASL-IR, the initial response answers the first challenge, whatever that challenge
      // says.
      if (initial && !initialSent) {
        answer = *initial;
        initialSent = true;
      } else {
        const QByteArray decoded =
            QByteArray::fromBase64(challenge.code.isEmpty() ? challenge.text.trimmed() : QByteArray());
        // With no `respond` callback, each challenge gets an empty answer, which goes out as an
        // empty line.
        answer = respond ? respond(decoded) : QByteArray();
      }
      // Each answer is one base64 line; Collect keeps reading until the tagged result arrives.
      SendLine(answer.toBase64() + "\r\n");
    });
    ForgetCapabilitiesAfterSignIn("AUTHENTICATE", reply);
    return reply;
  });
}

void ImapConnection::Logout() {
  // A broken connection is not written to; its reason stays the one already recorded.
  if (broken_ || !transport_) return;
  try {
    const QByteArray tag = NextTag();
    SendCommand(tag, ImapCommand("LOGOUT"));
    // LOGOUT waits at most 5 s, even when the command timeout is longer.
    const QDeadlineTimer deadline(std::min(options_.commandTimeout, std::chrono::milliseconds(5000)));
    for (;;) {
      const Response response = NextResponse(deadline, QStringLiteral("answer to LOGOUT"));
      // Untagged lines, BYE included, are skipped without Note, so BYE ends nothing early here.
      if (response.kind == Response::Kind::Tagged) break;
    }
  } catch (const Error&) {
    // The session's work is done; a server that closes first has not lost anything.
  }
  // The connection counts as broken afterwards, so any later guarded call fails with this reason.
  broken_ = true;
  brokenReason_ = QStringLiteral("the connection to %1 was closed").arg(server_);
  transport_->Close();
}

}  // namespace feedwell::mailstore::imap
