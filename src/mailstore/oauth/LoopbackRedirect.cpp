/*
 * Runs the HTTP listener that receives the browser's redirect. Accept takes connections while the
 * client table has room and no answer is held. Read gathers each client's request head up to the
 * blank line and lets ParseRequestHead and JudgeRedirect decide. Respond writes a small page and
 * marks the client answered, so its further bytes are drained. Wait runs the thread's events until
 * an answer is held or the deadline passes, dropping clients past their own deadline on each
 * check. The socket that carried the answer is spared by DropIdle until its page is written.
 */
#include "mailstore/oauth/LoopbackRedirect.h"

#include <QTcpSocket>
#include <algorithm>
#include <chrono>

#include "common/Error.h"
#include "mailstore/EventWait.h"

namespace feedwell::mailstore::oauth {
namespace {

// Bounds both the client table and the server's pending connections.
constexpr size_t kMostClients = 16;
// Read takes at most 4 bytes beyond this, so a head of exactly this size plus its "\r\n\r\n" is
// still accepted.
constexpr qsizetype kMostHead = 16 * 1024;
constexpr std::chrono::seconds kClientTime{10};

// Any status not listed maps to the 431 phrase; 431 is the only such status this file sends.
QByteArray Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    default:
      return "Request Header Fields Too Large";
  }
}

}  // namespace

LoopbackRedirect::LoopbackRedirect(QByteArray state) : state_(std::move(state)) {
  // Port 0 lets the system pick a free port, which is then read back into port_.
  server_.setMaxPendingConnections(static_cast<int>(kMostClients));
  // 127.0.0.1 only: nothing on the network may bring an answer (RFC 8252 §8.3).
  if (!server_.listen(QHostAddress::LocalHost, 0))
    throw Error(QStringLiteral("cannot listen on 127.0.0.1 for the answer of the sign-in: %1")
                    .arg(server_.errorString()));
  port_ = server_.serverPort();
  // server_ is the context, so the connection ends when the server object goes.
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
}

// Sockets still in the table are deleted directly. Their signals are disconnected first, so the
// disconnected handler cannot erase from clients_ during this loop.
LoopbackRedirect::~LoopbackRedirect() {
  server_.close();
  for (auto& [socket, client] : clients_) {
    socket->disconnect();
    socket->abort();
    delete socket;
  }
}

QString LoopbackRedirect::RedirectUri() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

void LoopbackRedirect::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // Past 16 clients, or once the answer came, a new connection is aborted without being read.
    if (clients_.size() >= kMostClients || answer_) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Each client gets 10 seconds from acceptance, however steadily it keeps sending.
    clients_[socket] = Client{{}, QDeadlineTimer(kClientTime), false};
    QObject::connect(socket, &QTcpSocket::readyRead, &server_, [this, socket] { Read(socket); });
    // The handler also forgets answerSocket_, so Wait stops waiting for that socket's page to
    // drain.
    QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this, socket] {
      clients_.erase(socket);
      if (socket == answerSocket_) answerSocket_ = nullptr;
      socket->disconnect();
      socket->deleteLater();
    });
    // Read at once, because bytes may have arrived before readyRead was connected.
    Read(socket);
  }
}

void LoopbackRedirect::Read(QTcpSocket* socket) {
  const auto found = clients_.find(socket);
  if (found == clients_.end()) return;
  Client& client = found->second;
  if (client.answered) {
    // Bytes after the response are read and thrown away, so they neither pile up nor get parsed.
    socket->readAll();
    return;
  }
  // Only the new bytes (and the three before them) can complete the empty line: a client that
  // sends a byte at a time costs no more than one that sends the whole head.
  const qsizetype from = std::max<qsizetype>(0, client.head.size() - 3);
  // The head never grows past kMostHead + 4 bytes. For example, with 16380 bytes held, at most 8
  // more are read.
  client.head += socket->read(kMostHead + 4 - client.head.size());
  qsizetype end = client.head.indexOf("\r\n\r\n", from);
  // The bare-LF blank line is tried only when no CRLF one is found.
  if (end < 0) end = client.head.indexOf("\n\n", from);
  if (end < 0) {
    // Over the limit without a blank line gives 431; under it, Read waits for more bytes.
    if (client.head.size() > kMostHead) Respond(socket, 431, QStringLiteral("The request is too long."));
    return;
  }
  const std::optional<HttpRequestHead> request = ParseRequestHead(client.head.left(end));
  if (!request) {
    ++refused_;
    Respond(socket, 400, QStringLiteral("This is not an HTTP request."));
    return;
  }
  // Connections accepted before the answer came get 410 once it is held.
  if (answer_) {
    Respond(socket, 410, QStringLiteral("This sign-in already has its answer."));
    return;
  }
  const RedirectVerdict verdict = JudgeRedirect(*request, port_, state_);
  switch (verdict.kind) {
    case RedirectVerdict::Kind::Answer:
      // An error answer, or one without a code, also ends the wait; SignInWithBrowser then reports
      // it.
      answer_ = Answer{verdict.code, verdict.error, verdict.errorDescription};
      answerSocket_ = socket;
      // Closing here stops further connections at once, before Wait returns.
      server_.close();
      Respond(
          socket, 200,
          verdict.error.isEmpty() && !verdict.code.isEmpty()
              ? QStringLiteral("Feedwell has the answer it waited for. You can close this page.")
              : QStringLiteral("The sign-in did not succeed (%1). You can close this page; Feedwell says "
                               "more.")
                    .arg(verdict.error.isEmpty() ? QStringLiteral("no authorization code") : verdict.error));
      break;
    // Requests for other paths are not counted in refused_.
    case RedirectVerdict::Kind::NotForUs:
      Respond(socket, 404, QStringLiteral("Nothing here."));
      break;
    case RedirectVerdict::Kind::NotFromBrowser:
      ++refused_;
      Respond(socket, 403,
              QStringLiteral("This request did not come from the sign-in page, and was refused."));
      break;
    case RedirectVerdict::Kind::WrongState:
      ++refused_;
      Respond(
          socket, 400,
          QStringLiteral("This answer belongs to no sign-in that Feedwell is waiting for, and was refused."));
      break;
  }
}

void LoopbackRedirect::Respond(QTcpSocket* socket, int status, const QString& text) {
  // Marked first, so bytes still arriving are drained rather than parsed again.
  clients_[socket].answered = true;
  const QByteArray body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Feedwell</title></head>"
      "<body><p>" +
      text.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
  socket->write(
      "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) +
      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
      "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" + body);
  // disconnectFromHost closes only after the queued response has been written, matching the
  // Connection: close header.
  socket->disconnectFromHost();
}

void LoopbackRedirect::DropIdle() {
  for (auto it = clients_.begin(); it != clients_.end();) {
    QTcpSocket* socket = it->first;
    // Expired clients are dropped, except the one that brought the answer, which keeps its
    // connection while its page goes out.
    if (!it->second.deadline.hasExpired() || socket == answerSocket_) {
      ++it;
      continue;
    }
    // The client is erased and its signals disconnected before abort, so the disconnected handler
    // does not run on a socket already removed.
    it = clients_.erase(it);
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }
}

std::optional<LoopbackRedirect::Answer> LoopbackRedirect::Wait(const QDeadlineTimer& deadline) {
  // Each check drops idle clients before testing for the answer. The hook quits the wait's loop on
  // a new connection, so the check runs again after Accept.
  WaitUntil(
      [this] {
        DropIdle();
        return answer_.has_value();
      },
      deadline,
      [this](QEventLoop& loop) {
        QObject::connect(&server_, &QTcpServer::newConnection, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
      });
  // The listener closes here whether or not an answer came.
  server_.close();
  if (answer_) {
    // Let the browser have its page before the connection goes.
    WaitUntil([this] { return !answerSocket_ || answerSocket_->bytesToWrite() == 0; },
              QDeadlineTimer(std::chrono::seconds(1)));
  }
  return answer_;
}

}  // namespace feedwell::mailstore::oauth
