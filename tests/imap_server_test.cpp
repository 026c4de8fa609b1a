// The IMAP store against real Dovecot and Cyrus servers on 127.0.0.1 (the imap_servers fixture):
// folder names, order, flags, bytes on the wire, certificates, sign-in, a server that stops in the
// middle of a scan, a rebuilt folder, and the cost of a rescan with nothing new.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "collection/FolderScan.h"
#include "collection/MessageTable.h"
#include "collection/Session.h"
#include "common/Error.h"
#include "common/TextFile.h"
#include "imap_test_servers.h"
#include "mailstore/imap/ImapStore.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/FakeHost.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell::test {
namespace {

using mailstore::Application;
using mailstore::Folder;
using mailstore::Namespace;

// Builds a message with CRLF line ends. Every message carries the same Date header, so any order
// the tests check comes from the internal date passed to Append, not from this header.
QByteArray Message(const QString& subject, const QString& from, const QByteArray& body,
                   const QByteArray& contentType = "text/plain; charset=utf-8") {
  return "From: " + from.toUtf8() + "\r\nTo: me@example.org\r\nSubject: " + subject.toUtf8() +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType +
         "\r\n\r\n" + body + "\r\n";
}

// Noon UTC by default, `day` days after 1 May 2024: Day(9, 4) is 10 May 2024 at 04:00 UTC.
QDateTime Day(int day, int hour = 12) {
  return QDateTime(QDate(2024, 5, 1).addDays(day), QTime(hour, 0), Qt::UTC);
}

// A store over one account of a test server, with what it sent and received.
struct Probe {
  std::unique_ptr<Application> app;
  std::unique_ptr<Namespace> ns;
  // Shared with the connection options, so the byte counts can be read while the store is live and
  // after it is logged off.
  std::shared_ptr<mailstore::imap::ImapTraffic> traffic = std::make_shared<mailstore::imap::ImapTraffic>();
  // Held by a shared pointer that the onCommand lambda also captures, so the list stays valid when
  // the Probe is moved.
  std::shared_ptr<QStringList> commands = std::make_shared<QStringList>();  // as sent, secrets left out

  // Mailbox names go to GetFolderFromID in modified UTF-7, the form IMAP uses on the wire.
  std::unique_ptr<Folder> Open(const QString& mailbox, const QString& storeId) {
    return ns->GetFolderFromID(QString::fromLatin1(EncodeModifiedUtf7(mailbox)), storeId);
  }
};

// A store over `account`, logged on, that records what it sends and receives; the password is the
// test servers' unless the account has a password command.
Probe ConnectProbe(mailstore::imap::ImapAccount account, mailstore::imap::ImapStoreOptions options,
                   const QString& cacheDir) {
  Probe probe;
  // A cache directory given in the options wins over the one passed in.
  if (options.cacheDir.isEmpty()) options.cacheDir = cacheDir;
  // The fixed password is set only when neither a callback nor a command is given, so tests of
  // password commands really run the command.
  if (!options.password && account.passwordCommand.isEmpty())
    options.password = [](const mailstore::imap::ImapAccount&) { return kServerPassword; };
  options.connection.traffic = probe.traffic;
  // Each command line as sent is recorded as UTF-8 text.
  options.connection.onCommand = [commands = probe.commands](const QByteArray& line) {
    commands->append(QString::fromUtf8(line));
  };
  probe.app = mailstore::imap::MakeImapStore({std::move(account)}, std::move(options));
  probe.ns = probe.app->GetNamespace(QStringLiteral("MAPI"));
  // The Probe comes back already logged on; the tests call Logoff themselves.
  probe.ns->Logon({}, {}, false, false);
  return probe;
}

class ImapServers : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }

  // Picks the server named by the test parameter; if none has that name, the port stays 0 and the
  // assertion below stops the test.
  void SetUp() override {
    for (const ImapTestServer& s : TestServers()) {
      if (qstrcmp(s.name, GetParam()) == 0) server_ = s;
    }
    ASSERT_TRUE(server_.imapsPort) << "no " << GetParam() << " server";
    // Each test gets a user of its own; on the server flagged `cyrus` the writer also calls Empty
    // before the test starts.
    user_ = FreshUser(server_);
    writer_ = std::make_unique<MailboxWriter>(server_, user_);
    if (server_.cyrus) writer_->Empty();
  }

  mailstore::imap::ImapAccount Account(bool startTls = false) const {
    return AccountFor(server_, user_, startTls);
  }

  // Every Connect in one test shares cache_, so a later Probe can read what an earlier one cached.
  Probe Connect(mailstore::imap::ImapAccount account, mailstore::imap::ImapStoreOptions options = {}) {
    return ConnectProbe(std::move(account), std::move(options), cache_.path());
  }

  ImapTestServer server_;
  QString user_;
  std::unique_ptr<MailboxWriter> writer_;
  QTemporaryDir cache_;
};

// The six properties, as the scan reads them, of the first `n` items newest first.
QStringList ReadNewest(Folder& folder, int n) {
  // Sorts by ReceivedTime, newest first. Items are numbered from 1, and each row holds SentOn,
  // ReceivedTime, HTMLBody, sender address, EntryID and Subject joined by '|', so EntryID is field
  // 4 counting from 0.
  auto items = folder.Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  QStringList rows;
  // The min keeps the loop inside the folder when it holds fewer than `n` items.
  for (int i = 1; i <= std::min(n, items->Count()); ++i) {
    auto item = items->Item(i);
    rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                .arg(DateTimeToText(item->SentOn()), DateTimeToText(item->ReceivedTime()), item->HTMLBody(),
                     item->SenderEmailAddress(), item->EntryID(), item->Subject());
  }
  return rows;
}

TEST_P(ImapServers, ShowsNonAsciiFolderNamesAndParentsThatHoldNoMessages) {
  const QStringList names{QStringLiteral("הבר"), QStringLiteral("Café"), QStringLiteral("日本語"),
                          QStringLiteral("日本語/Ünïcode ☕"), QStringLiteral("Ω & ω")};
  for (const QString& name : names) writer_->Create(name);
  // Dovecot keeps a parent made only by its child as \Noselect; Cyrus makes every parent a mailbox.
  if (!server_.cyrus) writer_->Create(QStringLiteral("Parent/Child"));
  writer_->Append(QStringLiteral("日本語/Ünïcode ☕"),
                  Message(QStringLiteral("x"), QStringLiteral("a@x.org"), "hi"), Day(1));

  Probe probe = Connect(Account());
  auto top = probe.ns->Folders()->Item(1);
  QStringList paths;
  // A std::function rather than a plain lambda, because the walk calls itself for each child.
  std::function<void(Folder&, const QString&)> walk = [&](Folder& folder, const QString& path) {
    auto children = folder.Folders();
    for (int i = 1; i <= children->Count(); ++i) {
      auto child = children->Item(i);
      const QString childPath = path + u'/' + child->Name();
      paths << childPath;
      // Each folder opens again by its identifiers, under the same name.
      auto again = probe.ns->GetFolderFromID(child->EntryID(), child->StoreID());
      EXPECT_EQ(again->Name(), child->Name());
      EXPECT_EQ(again->Items()->Count(), child->Items()->Count()) << childPath.toStdString();
      walk(*child, childPath);
    }
  };
  walk(*top, top->Name());
  const QString store = user_ + QStringLiteral("@127.0.0.1");
  QStringList expected{store + QStringLiteral("/Café"),   store + QStringLiteral("/INBOX"),
                       store + QStringLiteral("/Ω & ω"),  store + QStringLiteral("/הבר"),
                       store + QStringLiteral("/日本語"), store + QStringLiteral("/日本語/Ünïcode ☕")};
  if (!server_.cyrus) {
    expected.insert(2, store + QStringLiteral("/Parent"));
    expected.insert(3, store + QStringLiteral("/Parent/Child"));
  }
  EXPECT_EQ(paths, expected);
  // The nested folder opens directly by its full path and holds the one message appended to it.
  EXPECT_EQ(probe.Open(QStringLiteral("日本語/Ünïcode ☕"), Account().url)->Items()->Count(), 1);
  if (!server_.cyrus) {
    // The Parent made only by its child opens with no messages and one child folder.
    auto parent = probe.Open(QStringLiteral("Parent"), Account().url);
    EXPECT_EQ(parent->Items()->Count(), 0);
    EXPECT_EQ(parent->Folders()->Count(), 1);
  }
  probe.ns->Logoff();
}

TEST_P(ImapServers, PutsTheNewestByInternalDateFirstWhateverTheAppendOrder) {
  // Appended in a scrambled order, some on the same day; the window of 3 makes the store widen it.
  const int days[] = {5, 1, 9, 3, 9, 0, 7, 2, 8, 6, 4, 3};
  for (size_t i = 0; i < std::size(days); ++i) {
    writer_->Append(QStringLiteral("INBOX"),
                    Message(QStringLiteral("m%1").arg(i), QStringLiteral("a@x.org"), "body"),
                    Day(days[i], static_cast<int>(i)));
  }
  std::vector<QDateTime> expected;
  for (size_t i = 0; i < std::size(days); ++i) expected.push_back(Day(days[i], static_cast<int>(i)));
  std::sort(expected.begin(), expected.end(), std::greater<>());

  // Cyrus offers SORT; Dovecot offers none on 127.0.0.2, as Gmail does not.
  std::vector<QString> hosts{QStringLiteral("127.0.0.1")};
  if (!server_.cyrus) hosts.push_back(QStringLiteral("127.0.0.2"));
  for (const QString& host : hosts) {
    SCOPED_TRACE(host.toStdString());
    mailstore::imap::ImapStoreOptions options;
    options.firstWindow = 3;
    // A fresh cache per host, so the second host cannot be served from what the first one cached.
    QTemporaryDir cache;
    options.cacheDir = cache.path();
    const mailstore::imap::ImapAccount account = AccountFor(server_, user_, false, host);
    Probe probe = Connect(account, options);
    auto items = probe.Open(QStringLiteral("INBOX"), account.url)->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    ASSERT_EQ(items->Count(), static_cast<int>(expected.size()));
    for (int i = 1; i <= items->Count(); ++i) {
      EXPECT_EQ(ToQDateTime(items->Item(i)->ReceivedTime()).toUTC(), expected[static_cast<size_t>(i - 1)])
          << i;
    }
    // The store must use UID SORT where the server offers it and must get the right order without
    // it elsewhere.
    const bool sorted = probe.commands->join(u'\n').contains(QLatin1String("UID SORT"));
    EXPECT_EQ(sorted, host == QLatin1String("127.0.0.1"));
    // Oldest first works too.
    items->Sort(QStringLiteral("ReceivedTime"), false);
    // After sorting oldest first, item 1 is the last entry of the descending list.
    EXPECT_EQ(ToQDateTime(items->Item(1)->ReceivedTime()).toUTC(), expected.back());
    probe.ns->Logoff();
  }
}

TEST_P(ImapServers, AScanLeavesEveryFlagAsItWas) {
  // The first and last messages carry no flags; the others mix system flags with a keyword.
  const QByteArray flags[] = {"()", "(\\Seen)", "(\\Flagged)", "(\\Seen \\Answered $Label1)", "()"};
  for (size_t i = 0; i < std::size(flags); ++i) {
    writer_->Append(
        QStringLiteral("INBOX"),
        Message(QStringLiteral("m%1").arg(i), QStringLiteral("a@x.org"), "<p>text</p>", "text/html"),
        Day(static_cast<int>(i)), flags[i]);
  }
  // UID to flags, taken from the server before any scan, to be compared after it.
  const std::map<quint32, QByteArray> before = writer_->Flags(QStringLiteral("INBOX"));
  ASSERT_EQ(before.size(), std::size(flags));

  Probe probe = Connect(Account());
  // Asking for 10 rows reads all 5 messages.
  const QStringList rows = ReadNewest(*probe.Open(QStringLiteral("INBOX"), Account().url), 10);
  probe.ns->Logoff();
  EXPECT_EQ(rows.size(), 5);
  EXPECT_EQ(writer_->Flags(QStringLiteral("INBOX")), before);
  // Nothing but reading: no SELECT, no STORE, and every fetch a peek.
  for (const QString& command : *probe.commands) {
    // The first word is the tag, so the second is the command; UID FETCH and UID SORT both show up
    // here as "UID".
    const QString verb = command.section(u' ', 1, 1);
    EXPECT_TRUE((QStringList{QStringLiteral("AUTHENTICATE"), QStringLiteral("LIST"), QStringLiteral("STATUS"),
                             QStringLiteral("EXAMINE"), QStringLiteral("FETCH"), QStringLiteral("UID"),
                             QStringLiteral("LOGOUT"), QStringLiteral("CAPABILITY")})
                    .contains(verb))
        << command.toStdString();
    // Fetches must use the .PEEK forms, since "BODY.PEEK[" contains no "BODY[". Because the check
    // matches any RFC822 item, RFC822.SIZE is refused as well.
    if (command.contains(QLatin1String("BODY[")) || command.contains(QLatin1String("BINARY[")) ||
        command.contains(QLatin1String("RFC822")))
      ADD_FAILURE() << "not a peek: " << command.toStdString();
  }
}

TEST_P(ImapServers, OnlyTheTextPartCrossesTheWire) {
  // The HTML is 2007 bytes.
  const QByteArray html = "<p>" + QByteArray(2000, 'x') + "</p>";
  // 6 MiB of bytes from (i * 7919) % 251, so the attachment cannot shrink by compression on the
  // wire.
  QByteArray attachment = QByteArray(6 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < attachment.size(); ++i) attachment[i] = static_cast<char>((i * 7919) % 251);
  QByteArray base64 = attachment.toBase64();
  QByteArray wrapped;
  for (qsizetype i = 0; i < base64.size(); i += 76) wrapped += base64.mid(i, 76) + "\r\n";
  const QByteArray body =
      "--b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      html.toBase64() +
      "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      wrapped + "--b--";
  const QByteArray message =
      Message(QStringLiteral("big"), QStringLiteral("a@x.org"), body, "multipart/mixed; boundary=b");
  writer_->Append(QStringLiteral("INBOX"), message, Day(1));

  Probe probe = Connect(Account());
  // Bytes received so far come from sign-in only and are left out of the count.
  const qint64 afterLogin = probe.traffic->bytesReceived;
  const QStringList rows = ReadNewest(*probe.Open(QStringLiteral("INBOX"), Account().url), 1);
  probe.ns->Logoff();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows.first().contains(QString::fromLatin1(html)));
  const qint64 read = probe.traffic->bytesReceived - afterLogin;
  // 6 MiB in base64 is exactly 8 MiB, and the CRLF added every 76 characters puts the message
  // above it.
  EXPECT_GT(message.size(), 8 * 1024 * 1024);
  // At most the HTML plus 8 KiB may arrive, far below the size of the attachment.
  EXPECT_LT(read, html.size() + 8 * 1024) << read << " bytes for a text of " << html.size();
}

TEST_P(ImapServers, SignsInOverStartTlsAndImplicitTlsWithAPasswordCommand) {
  for (bool startTls : {false, true}) {
    SCOPED_TRACE(startTls);
    mailstore::imap::ImapAccount account = Account(startTls);
    // The command prints two lines, and sign-in works only if the first line alone is taken as the
    // password.
    account.passwordCommand = QStringLiteral("printf '%s\\nignored\\n' secret");
    Probe probe = Connect(account);
    EXPECT_GE(probe.ns->Folders()->Item(1)->Folders()->Count(), 1);
    probe.ns->Logoff();
    // The first command recorded is STARTTLS only on the STARTTLS account.
    EXPECT_EQ(probe.commands->first().contains(QLatin1String("STARTTLS")), startTls);
  }
}

TEST_P(ImapServers, AWrongPasswordGivesTheServersAnswer) {
  for (bool startTls : {false, true}) {
    SCOPED_TRACE(startTls);
    mailstore::imap::ImapAccount account = Account(startTls);
    account.passwordCommand = QStringLiteral("echo wr0ng-pa55");
    Probe probe = Connect(account);
    // Sign-in happens on the first use of folders, so the error comes from listing folders rather
    // than from the Logon in ConnectProbe.
    const QString error = ErrorOf([&] { probe.ns->Folders()->Item(1)->Folders(); });
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("127.0.0.1 refused the sign-in of %1@127.0.0.1: ").arg(user_)))
        << error.toStdString();
    // The server's own words are part of the error, and each server words a refusal differently.
    EXPECT_TRUE(error.contains(server_.cyrus ? QLatin1String("authentication failure")
                                             : QLatin1String("[AUTHENTICATIONFAILED]")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("wr0ng")));
    // The recorded commands leave out secrets, so the password may appear in neither the error nor
    // the commands.
    EXPECT_FALSE(probe.commands->join(u' ').contains(QLatin1String("wr0ng")));
    // Logoff after a refused sign-in also reports an error.
    EXPECT_FALSE(ErrorOf([&] { probe.ns->Logoff(); }).isEmpty());
  }
}

// A TLS server for one certificate, from openssl s_server.
class TlsServer {
 public:
  // Finds a free port by listening on it and closing it, then starts openssl s_server there. It
  // polls for up to 100 rounds of a 100 ms connect plus a 50 ms sleep (about 15 s), returning on
  // the first success; if none succeeds, the constructor still returns.
  TlsServer(const QString& certificate, const QString& key) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port_ = probe.serverPort();
    probe.close();
    process_.start(QStringLiteral("openssl"),
                   {QStringLiteral("s_server"), QStringLiteral("-quiet"), QStringLiteral("-accept"),
                    QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-cert"), certificate,
                    QStringLiteral("-key"), key});
    for (int i = 0; i < 100; ++i) {
      QTcpSocket socket;
      socket.connectToHost(QHostAddress::LocalHost, port_);
      if (socket.waitForConnected(100)) return;
      QThread::msleep(50);
    }
  }
  // Kills the s_server process and waits for it, so no server outlives the test.
  ~TlsServer() {
    process_.kill();
    process_.waitForFinished();
  }
  quint16 port() const { return port_; }

 private:
  QProcess process_;
  quint16 port_ = 0;
};

// The checks are the client's, so one server shows them.
TEST(ImapCertificates, RefusesCertificatesItCannotTrustNamingThem) {
  EnsureApplication();
  const std::vector<ImapTestServer> servers = TestServers();
  ASSERT_FALSE(servers.empty());
  const ImapTestServer& server_ = servers.front();
  const QString user_ = FreshUser(server_);
  QTemporaryDir cache;
  auto Connect = [&](mailstore::imap::ImapAccount account) {
    return ConnectProbe(std::move(account), {}, cache.path());
  };
  // The SHA-256 digest as colon-separated upper-case hex, the form the error message is expected
  // to contain; value(0) is the first certificate in the file, and a null certificate fails the
  // check.
  auto fingerprint = [&](const char* file) {
    const QSslCertificate certificate =
        QSslCertificate::fromPath(server_.work + u'/' + QLatin1String(file)).value(0);
    EXPECT_FALSE(certificate.isNull()) << file;
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
  };
  TlsServer expired(server_.work + QStringLiteral("/expired.pem"),
                    server_.work + QStringLiteral("/server.key"));
  TlsServer selfSigned(server_.work + QStringLiteral("/self-signed.pem"),
                       server_.work + QStringLiteral("/server.key"));

  // An imaps account for one host and port; withCa adds the test CA, so in the cases that have it
  // the only fault left is the one each case names.
  auto account = [&](const QString& host, quint16 port, bool withCa) {
    mailstore::imap::ImapAccount a =
        mailstore::imap::ParseImapAccount(QStringLiteral("imaps://%1@%2:%3").arg(user_, host).arg(port));
    if (withCa) a.caFile = server_.caFile;
    return a;
  };
  const struct {
    const char* name;
    mailstore::imap::ImapAccount account;
    const char* says;
    const char* certificate;
  } cases[] = {
      {"not signed by a CA the system trusts", account(QStringLiteral("127.0.0.1"), server_.imapsPort, false),
       "The issuer certificate of a locally looked up certificate could not be found", "server.pem"},
      {"another host name", account(QStringLiteral("localhost"), server_.imapsPort, true),
       "The host name did not match any of the valid hosts for this certificate", "server.pem"},
      {"expired", account(QStringLiteral("127.0.0.1"), expired.port(), true), "The certificate has expired",
       "expired.pem"},
      {"self-signed", account(QStringLiteral("127.0.0.1"), selfSigned.port(), true), "self-signed",
       "self-signed.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe = Connect(c.account);
    const QString error = ErrorOf([&] { probe.ns->Folders()->Item(1)->Folders(); });
    // The error names the host and port that were tried.
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("TLS failure with %1:%2: ").arg(c.account.host).arg(c.account.port)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.says), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("CN=127.0.0.1"))) << error.toStdString();
    EXPECT_TRUE(error.contains(fingerprint(c.certificate))) << error.toStdString();
    // No command may be recorded, because the certificate is refused before anything is sent.
    EXPECT_TRUE(probe.commands->isEmpty()) << "nothing is sent before the certificate is trusted";
  }
}

TEST_P(ImapServers, ARebuiltFolderGivesNewIdsAndNothingStale) {
  writer_->Create(QStringLiteral("Box"));
  writer_->Append(QStringLiteral("Box"), Message(QStringLiteral("old"), QStringLiteral("old@x.org"), "old"),
                  Day(1));
  const QString store = Account().url;
  Probe first = Connect(Account());
  const QStringList before = ReadNewest(*first.Open(QStringLiteral("Box"), store), 5);
  first.ns->Logoff();
  ASSERT_EQ(before.size(), 1);

  // Deleted and made again, with another message under the same UID: a new UIDVALIDITY.
  QThread::msleep(1100);
  writer_->Delete(QStringLiteral("Box"));
  {  // Gone since it was chosen: the scan's first step names it.
    // A new Probe after the deletion must fail at Open with the exact message below.
    Probe probe = Connect(Account());
    const QString error = ErrorOf([&] { probe.Open(QStringLiteral("Box"), store); });
    EXPECT_EQ(error,
              QStringLiteral("no folder matches entry id \"Box\" in store \"%1\": %2@127.0.0.1 has no such "
                             "folder (was it deleted or renamed?)")
                  .arg(store, user_));
    probe.ns->Logoff();
  }
  writer_->Create(QStringLiteral("Box"));
  writer_->Append(QStringLiteral("Box"), Message(QStringLiteral("new"), QStringLiteral("new@x.org"), "new"),
                  Day(1));
  for (int run = 0; run < 2; ++run) {  // the same store, then a new one reading the cache file
    SCOPED_TRACE(run);
    // Run 0 reuses the first store, which was logged off, so it is logged on again next; run 1
    // uses a new store that reads the cache left in cache_.
    Probe probe = run == 0 ? std::move(first) : Connect(Account());
    probe.ns->Logon({}, {}, false, false);
    const QStringList after = ReadNewest(*probe.Open(QStringLiteral("Box"), store), 5);
    probe.ns->Logoff();
    ASSERT_EQ(after.size(), 1);
    // Field 4 is EntryID, which must change for the message in the rebuilt folder.
    EXPECT_NE(after.first().section(u'|', 4, 4), before.first().section(u'|', 4, 4));
    // Subject is the last field, so the row must come from the new message.
    EXPECT_TRUE(after.first().endsWith(QLatin1String("|new")));
    EXPECT_TRUE(after.first().contains(QLatin1String("new@x.org")));
  }
}

TEST_P(ImapServers, ARescanWithNothingNewCostsAtMostThreeCommandsAfterSignIn) {
  // 30 messages spread over 7 days and all 24 hours, for a first scan that fills the cache.
  for (int i = 0; i < 30; ++i)
    writer_->Append(QStringLiteral("INBOX"),
                    Message(QStringLiteral("m%1").arg(i), QStringLiteral("a@x.org"), "b"),
                    Day(i % 7, i % 24));
  const QString store = Account().url;
  QStringList first;
  {
    Probe probe = Connect(Account());
    first = ReadNewest(*probe.Open(QStringLiteral("INBOX"), store), 20);
    probe.ns->Logoff();
  }
  // A second store with the same cache directory; the same 20 rows must come back.
  Probe probe = Connect(Account());
  EXPECT_EQ(ReadNewest(*probe.Open(QStringLiteral("INBOX"), store), 20), first);
  probe.ns->Logoff();
  ASSERT_GE(probe.commands->size(), 2);
  // The first recorded command is the sign-in, and at most three may follow it.
  EXPECT_TRUE(probe.commands->first().contains(QLatin1String("AUTHENTICATE")));
  const QStringList afterSignIn = probe.commands->mid(1);
  EXPECT_LE(afterSignIn.size(), 3) << afterSignIn.join(QStringLiteral(" | ")).toStdString();
}

// Test names use the server name from each parameter.
INSTANTIATE_TEST_SUITE_P(Servers, ImapServers, ::testing::Values("dovecot", "cyrus"),
                         [](const auto& info) { return std::string(info.param); });

// A Dovecot of this test's own, stopped in the middle of a scan driven as the window drives it.
TEST(ImapServerStopped, AScanThatLosesItsServerFailsAndLeavesTheTableFileAsItWas) {
  EnsureApplication();
  std::vector<ImapTestServer> servers = TestServers();
  ASSERT_FALSE(servers.empty());
  QTemporaryDir dir;
  // Owner read, write and search; group and others read and search.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup);
  // The server's certificate, key and CA are copied into this test's own directory.
  for (const char* file : {"server.pem", "server.key", "ca.pem"})
    ASSERT_TRUE(QFile::copy(servers[0].work + u'/' + QLatin1String(file), dir.filePath(QLatin1String(file))));
  const QString script = servers[0].scripts + QStringLiteral("/dovecot");
  // The script must start the server in that directory and return 0.
  ASSERT_EQ(QProcess::execute(script, {QStringLiteral("start"), dir.path()}), 0);
  // Stops the server when the scope ends, including after a failed ASSERT; the script is also run
  // with "stop" during the scan below.
  struct Stop {
    QString script, dir;
    ~Stop() { QProcess::execute(script, {QStringLiteral("stop"), dir}); }
  } stop{script, dir.path()};
  QFile env(dir.filePath(QStringLiteral("dovecot.env")));
  ASSERT_TRUE(env.open(QIODevice::ReadOnly));
  ImapTestServer server = servers[0];
  // The port is the value after the first '=' on the first line of dovecot.env.
  server.imapsPort =
      static_cast<quint16>(QString::fromLatin1(env.readAll().split('\n').first()).section(u'=', 1).toUInt());
  server.caFile = dir.filePath(QStringLiteral("ca.pem"));

  MailboxWriter writer(server, QStringLiteral("scanner"));
  for (int i = 0; i < 6; ++i)
    writer.Append(QStringLiteral("INBOX"),
                  Message(QStringLiteral("first %1").arg(i), QStringLiteral("a%1@x.org").arg(i), "b"),
                  Day(i));

  TempHome home;
  Session session(home.home());
  session.recordTemplate = ReadTextFile(home.Path(QStringLiteral("Templates/msgrecord.html")));
  const mailstore::imap::ImapAccount account = AccountFor(server, QStringLiteral("scanner"));
  session.config.FolderToScanEntryID = QStringLiteral("INBOX");
  session.config.FolderToScanStoreID = account.url;
  session.config.ScanSubFolders = false;
  session.config.IncludeUnknown = true;
  FakeHost host;
  mailstore::imap::ImapStoreOptions options;
  QTemporaryDir cache;
  options.cacheDir = cache.path();
  options.password = [](const mailstore::imap::ImapAccount&) { return kServerPassword; };
  // Headers come in batches of two, so the server stopped at "Rec: 3" still has batches left to
  // fetch.
  options.headerBatch = 2;
  auto app = mailstore::imap::MakeImapStore({account}, options);
  // The first scan must succeed with all six records; the table file it writes is kept byte for
  // byte for the check below.
  actScanExecute(session, host, *app);
  ASSERT_EQ(session.table.RecordCount(), 6);
  QFile table(home.home().GetDataFileName());
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QByteArray saved = table.readAll();
  table.close();

  // Six newer messages, days 10 to 15, give the second scan new records to read.
  for (int i = 0; i < 6; ++i)
    writer.Append(QStringLiteral("INBOX"),
                  Message(QStringLiteral("second %1").arg(i), QStringLiteral("b%1@x.org").arg(i), "b"),
                  Day(10 + i));
  // Stops the server when the log reports record 3, in the middle of the second scan.
  host.onLog = [&](const QString& line) {
    if (line == QLatin1String("Rec: 3")) QProcess::execute(script, {QStringLiteral("stop"), dir.path()});
  };
  QElapsedTimer timer;
  timer.start();
  const QString error = ErrorOf([&] { actScanExecute(session, host, *app); });
  // Depending on timing, the error is a closed or a refused connection.
  EXPECT_TRUE(error.contains(QLatin1String("closed the connection")) ||
              error.contains(QLatin1String("refused the connection")))
      << error.toStdString();
  // The failure has to come within 30 s.
  EXPECT_LT(timer.elapsed(), 30000);
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  // Byte for byte the same file as after the first scan.
  EXPECT_EQ(table.readAll(), saved) << "the table file is not written by a failed scan";
  MessageTable reloaded;
  reloaded.LoadFromFile(home.home().GetDataFileName());
  EXPECT_EQ(reloaded.RecordCount(), 6);
  // The scan mark is back at 1, its value after the first scan.
  EXPECT_EQ(session.scanTag, 1) << "the scan mark is back to its value from before the run";
}

}  // namespace
}  // namespace feedwell::test
