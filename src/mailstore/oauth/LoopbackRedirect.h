#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpServer>
#include <map>
#include <optional>

#include "mailstore/oauth/RedirectRequest.h"

class QTcpSocket;

namespace feedwell::mailstore::oauth {

// The redirect endpoint of a native application (RFC 8252 §7.3): an HTTP listener on 127.0.0.1
// only, at a port the system picks, waiting for the one authorization answer that carries this
// sign-in's state. Requests that are not that answer get an error page and change nothing; the
// listener closes once the answer came, and when destroyed. What each client may send is bounded
// (16 connections at once, 16 KB of request head, 10 s each).
class LoopbackRedirect {
 public:
  // Listens; raises Error when no port can be had.
  explicit LoopbackRedirect(QByteArray state);
  ~LoopbackRedirect();
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  // http://127.0.0.1:PORT/
  QString RedirectUri() const;
  quint16 port() const { return port_; }

  struct Answer {
    QString code;
    QString error;
    QString errorDescription;
  };
  // Waits for the answer; none when `deadline` passed first. The listener is closed either way.
  std::optional<Answer> Wait(const QDeadlineTimer& deadline);
  // Requests refused so far because they did not belong to this sign-in.
  int refused() const { return refused_; }

 private:
  struct Client {
    QByteArray head;
    QDeadlineTimer deadline;
    bool answered = false;
  };
  void Accept();
  void Read(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, int status, const QString& text);
  void DropIdle();

  QByteArray state_;
  QTcpServer server_;
  quint16 port_ = 0;
  std::map<QTcpSocket*, Client> clients_;
  std::optional<Answer> answer_;
  QTcpSocket* answerSocket_ = nullptr;
  int refused_ = 0;
};

}  // namespace feedwell::mailstore::oauth
