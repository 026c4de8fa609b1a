#pragma once

// The real IMAP servers the tests run against (started by tests/servers/imap-servers as a CTest
// fixture), and a small writing client to fill their mailboxes. The store itself never writes;
// this client does what a mail program would: CREATE, APPEND with a date and flags, STORE, DELETE.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QTextStream>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "mailstore/imap/ImapAccount.h"
#include "mailstore/imap/ImapConnection.h"
#include "mailstore/imap/SignIn.h"
#include "mailstore/imap/TlsTransport.h"

namespace feedwell::test {

using namespace feedwell::mailstore::imap;

inline const QString kServerPassword = QStringLiteral("secret");

struct ImapTestServer {
  const char* name;  // "dovecot", "cyrus"
  quint16 imapsPort = 0;
  quint16 imapPort = 0;
  QString caFile;
  QString work;     // the servers' folder (certificates and all)
  QString scripts;  // tests/servers
  bool cyrus = false;
};

inline std::map<QString, QString> ReadServersFile() {
  std::map<QString, QString> values;
  const QString path = qEnvironmentVariable("FEEDWELL_IMAP_SERVERS");
  QFile file(path + QStringLiteral("/servers.env"));
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return values;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0) values[line.left(eq)] = line.mid(eq + 1);
  }
  return values;
}

// The servers the fixture started; the tests fail (not skip) when there are none, since CI starts them.
inline std::vector<ImapTestServer> TestServers() {
  const std::map<QString, QString> env = ReadServersFile();
  if (env.empty()) {
    ADD_FAILURE() << "no IMAP test servers: run the tests with ctest (the imap_servers fixture starts them), "
                     "or tests/servers/imap-servers start DIR and set FEEDWELL_IMAP_SERVERS=DIR";
    return {};
  }
  auto port = [&](const char* key) { return static_cast<quint16>(env.at(QLatin1String(key)).toUInt()); };
  ImapTestServer dovecot{"dovecot",
                         port("DOVECOT_IMAPS_PORT"),
                         port("DOVECOT_IMAP_PORT"),
                         env.at(QStringLiteral("IMAP_CA_FILE")),
                         env.at(QStringLiteral("IMAP_WORK")),
                         env.at(QStringLiteral("IMAP_SCRIPTS")),
                         false};
  ImapTestServer cyrus{"cyrus",
                       port("CYRUS_IMAPS_PORT"),
                       port("CYRUS_IMAP_PORT"),
                       dovecot.caFile,
                       dovecot.work,
                       dovecot.scripts,
                       true};
  return {dovecot, cyrus};
}

// A user of its own for each test. Dovecot takes any name; Cyrus knows a fixed set (see
// tests/servers/cyrus), so those are handed out in turn and emptied first.
inline QString FreshUser(const ImapTestServer& server) {
  static std::atomic<int> next{0};
  const int n = next++;
  if (server.cyrus) {
    static const char* const users[] = {"alice", "bob",   "carol", "dave", "erin",
                                        "frank", "grace", "heidi", "ivan", "judy"};
    return QString::fromLatin1(users[n % 10]);
  }
  return QStringLiteral("u%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
}

inline ImapAccount AccountFor(const ImapTestServer& server, const QString& user, bool startTls = false,
                              const QString& host = QStringLiteral("127.0.0.1")) {
  ImapAccount account =
      ParseImapAccount(QStringLiteral("%1://%2@%3:%4")
                           .arg(startTls ? QStringLiteral("imap") : QStringLiteral("imaps"), user, host)
                           .arg(startTls ? server.imapPort : server.imapsPort));
  account.caFile = server.caFile;
  return account;
}

// Mailbox names in modified UTF-7 (RFC 3501 §5.1.3), for setting up folders.
inline QByteArray EncodeModifiedUtf7(const QString& name) {
  QByteArray out;
  QString run;
  auto flush = [&] {
    if (run.isEmpty()) return;
    QByteArray utf16;
    for (QChar c : run)
      utf16 += static_cast<char>(c.unicode() >> 8), utf16 += static_cast<char>(c.unicode() & 0xff);
    QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
    b64.replace('/', ',');
    out += '&' + b64 + '-';
    run.clear();
  };
  for (QChar c : name) {
    if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
      flush();
      out += c == u'&' ? QByteArray("&-") : QByteArray(1, static_cast<char>(c.unicode()));
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

inline QByteArray ImapDateTime(const QDateTime& time) {
  const int offset = time.offsetFromUtc() / 60;
  return QLocale::c().toString(time, QStringLiteral("dd-MMM-yyyy HH:mm:ss")).toLatin1() + ' ' +
         (offset < 0 ? '-' : '+') + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
         QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
}

// The writing client.
class MailboxWriter {
 public:
  MailboxWriter(const ImapTestServer& server, const QString& user) {
    const ImapAccount account = AccountFor(server, user);
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    connection_ = std::make_unique<ImapConnection>(
        ConnectTls({account.host, account.port, true, account.caFile}, deadline), account.host,
        ConnectionOptions{});
    connection_->ReadGreeting(deadline);
    MakePasswordSignIn(account, [](const ImapAccount&) { return kServerPassword; })->Run(*connection_);
  }

  Reply Ok(const ImapCommand& command) {
    Reply reply = connection_->Run(command);
    EXPECT_TRUE(reply.ok()) << command.verb().toStdString() << ": " << reply.ServerText().toStdString();
    return reply;
  }

  void Create(const QString& name) { Ok(ImapCommand("CREATE").String(EncodeModifiedUtf7(name))); }
  void Delete(const QString& name) { Ok(ImapCommand("DELETE").String(EncodeModifiedUtf7(name))); }

  // Appends a message (its lines ended by CRLF, as delivery does); answers its UIDVALIDITY and UID.
  std::pair<quint32, quint32> Append(const QString& mailbox, QByteArray message, const QDateTime& received,
                                     const QByteArray& flags = "()") {
    message.replace("\r\n", "\n").replace("\n", "\r\n");
    const Reply reply = Ok(ImapCommand("APPEND")
                               .String(EncodeModifiedUtf7(mailbox))
                               .Atom(flags)
                               .Atom('"' + ImapDateTime(received) + '"')
                               .String(message));
    const QList<QByteArray> ids = reply.codeData.split(' ');
    EXPECT_EQ(reply.code, "APPENDUID");
    if (ids.size() < 2) return {0, 0};
    return {ids[0].toUInt(), ids[1].toUInt()};
  }

  // Every message's flags, by UID, read without changing them.
  std::map<quint32, QByteArray> Flags(const QString& mailbox) {
    Ok(ImapCommand("EXAMINE").String(EncodeModifiedUtf7(mailbox)));
    const Reply reply = Ok(ImapCommand("FETCH").Atom("1:* (UID FLAGS)"));
    std::map<quint32, QByteArray> flags;
    for (const Response& response : reply.data) {
      if (response.name != "FETCH" || response.data.empty()) continue;
      const std::vector<Value>& items = response.data.front().items;
      quint32 uid = 0;
      QByteArray list;
      for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].Is("UID")) uid = static_cast<quint32>(items[i + 1].Number().value_or(0));
        if (items[i].Is("FLAGS")) {
          for (const Value& flag : items[i + 1].items) list += flag.bytes + ' ';
        }
      }
      flags[uid] = list;
    }
    Ok(ImapCommand("UNSELECT"));
    return flags;
  }

  // Removes every folder but INBOX, and INBOX's messages.
  void Empty() {
    const Reply listed = Ok(ImapCommand("LIST").String("").String("*"));
    std::vector<QByteArray> names;
    for (const Response& response : listed.data) {
      if (response.name == "LIST" && response.data.size() >= 3)
        names.push_back(response.data[2].Text().value_or(""));
    }
    std::sort(names.begin(), names.end(),
              [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& name : names) {
      if (name.compare("INBOX", Qt::CaseInsensitive) != 0)
        connection_->Run(ImapCommand("DELETE").String(name));
    }
    Ok(ImapCommand("SELECT").String("INBOX"));
    Ok(ImapCommand("UID STORE").Atom("1:* +FLAGS.SILENT (\\Deleted)"));
    Ok(ImapCommand("CLOSE"));
  }

  ~MailboxWriter() { connection_->Logout(); }

 private:
  std::unique_ptr<ImapConnection> connection_;
};

// The fingerprint and subject the store must name for the test servers' certificate.
inline QSslCertificate ServerCertificate(const ImapTestServer& server) {
  return QSslCertificate::fromPath(server.work + QStringLiteral("/server.pem")).value(0);
}

}  // namespace feedwell::test
