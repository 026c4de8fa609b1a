// The IMAP store against scripted servers: each script states, row by row, what the client must
// send and what the server answers, so every hostile or broken answer can be staged exactly. The
// store runs as it does against a real server, only the socket is replaced.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <deque>

#include "common/Clock.h"
#include "mailstore/imap/ImapErrors.h"
#include "mailstore/imap/ImapStore.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"

namespace feedwell::mailstore::imap {
namespace {

using test::ErrorOf;

const char kPassword[] = "s3cr\"et pa55";
const QString kAccount = QStringLiteral("imaps://alice@mail.example.org");

// One scripted conversation. Rows are taken in order: the client's lines must match exactly.
struct Script {
  enum class Kind { Client, Server, StartTls, Close, Hang };
  struct Row {
    Kind kind;
    QByteArray bytes;
  };
  std::deque<Row> rows;
  bool plain = false;  // imap://: no TLS until STARTTLS
  QStringList problems;

  Script& C(const QByteArray& line) {
    rows.push_back({Kind::Client, line + "\r\n"});
    return *this;
  }
  Script& S(const QByteArray& bytes) {
    rows.push_back({Kind::Server, bytes});
    return *this;
  }
  Script& Tls() {
    rows.push_back({Kind::StartTls, {}});
    return *this;
  }
  Script& Close() {
    rows.push_back({Kind::Close, {}});
    return *this;
  }
  Script& Hang() {
    rows.push_back({Kind::Hang, {}});
    return *this;
  }
  // The usual start: greeting with capabilities, AUTHENTICATE PLAIN with the initial response.
  Script& Login(const QByteArray& capabilities = "IMAP4rev1 SASL-IR AUTH=PLAIN LIST-STATUS SORT BINARY") {
    S("* OK [CAPABILITY " + capabilities + "] ready\r\n");
    C("A1 AUTHENTICATE PLAIN " + PlainCredentials());
    return S("A1 OK [CAPABILITY " + capabilities + "] signed in\r\n");
  }
  // After Login: INBOX found (A2) and examined (A3), three messages with UIDVALIDITY 1, UIDNEXT 4.
  Script& ExamineInbox() {
    return C("A2 LIST \"\" INBOX")
        .S("* LIST () \"/\" INBOX\r\nA2 OK done\r\n")
        .C("A3 EXAMINE INBOX")
        .S("* 3 EXISTS\r\n* OK [UIDVALIDITY 1] x\r\n* OK [UIDNEXT 4] x\r\nA3 OK done\r\n");
  }
  // The usual end: LOGOUT as command `tag`, and the server's OK.
  Script& Logout(const QByteArray& tag) { return C(tag + " LOGOUT").S(tag + " OK bye\r\n"); }

  // The SASL PLAIN response that signs alice in with kPassword, in base64.
  static QByteArray PlainCredentials() {
    return (QByteArray() + '\0' + "alice" + '\0' + kPassword).toBase64();
  }
};

class ScriptedServer : public Transport {
 public:
  explicit ScriptedServer(std::shared_ptr<Script> script)
      : script_(std::move(script)), tls_(!script_->plain) {}

  void Send(const QByteArray& bytes) override {
    sent_ += bytes;
    while (!sent_.isEmpty()) {
      if (script_->rows.empty() || script_->rows.front().kind != Script::Kind::Client) {
        Problem("the client sent " + sent_ + " where the script has the server go on");
        return;
      }
      const QByteArray expected = script_->rows.front().bytes;
      if (sent_.size() < expected.size() && expected.startsWith(sent_)) return;  // the rest comes later
      if (!sent_.startsWith(expected)) {
        Problem("the client sent " + sent_ + " instead of " + expected);
        return;
      }
      sent_.remove(0, expected.size());
      script_->rows.pop_front();
    }
  }

  QByteArray Receive(const QDeadlineTimer&, const QString& what) override {
    if (script_->rows.empty()) {
      Problem("the client waits for " + what.toUtf8() + " after the script's end");
      throw ConnectionError(QStringLiteral("script ended"));
    }
    Script::Row row = script_->rows.front();
    switch (row.kind) {
      case Script::Kind::Server:
        script_->rows.pop_front();
        return row.bytes;
      case Script::Kind::Close:
        script_->rows.pop_front();
        throw ConnectionError(QStringLiteral("the server mail.example.org:993 closed the connection"));
      case Script::Kind::Hang:
        script_->rows.pop_front();
        throw ConnectionError(QStringLiteral("mail.example.org did not answer in time (no %1)").arg(what));
      default:
        Problem("the client waits for " + what.toUtf8() + " where the script has it send " + row.bytes);
        throw ConnectionError(QStringLiteral("script out of step"));
    }
  }

  void StartTls(const QDeadlineTimer&) override {
    if (script_->rows.empty() || script_->rows.front().kind != Script::Kind::StartTls) {
      Problem("the client started TLS where the script does not");
      throw ConnectionError(QStringLiteral("script out of step"));
    }
    script_->rows.pop_front();
    tls_ = true;
  }
  bool Encrypted() const override { return tls_; }
  void Close() override {}

 private:
  void Problem(const QByteArray& text) { script_->problems << QString::fromUtf8(text); }

  std::shared_ptr<Script> script_;
  QByteArray sent_;
  bool tls_;
};

QByteArray Literal(const QByteArray& bytes) {
  return '{' + QByteArray::number(bytes.size()) + "}\r\n" + bytes;
}

// A store whose one account talks to the scripted server, and what it sent.
class Transcript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void TearDown() override {
    EXPECT_TRUE(script_->problems.isEmpty()) << script_->problems.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(script_->rows.empty())
        << "script rows left: " << script_->rows.size()
        << " next: " << (script_->rows.empty() ? "" : script_->rows.front().bytes.toStdString());
    for (const QString& line : sentLines_)
      EXPECT_FALSE(line.contains(QLatin1String(kPassword))) << line.toStdString();
  }

  std::unique_ptr<Application> Store(const QString& url = kAccount) {
    ImapStoreOptions options;
    options.cacheDir = cacheDir_.isEmpty() ? cache_.path() : cacheDir_;
    options.connection.limits = limits_;
    options.connection.onCommand = [this](const QByteArray& line) { sentLines_ << QString::fromUtf8(line); };
    options.password = [](const ImapAccount&) { return QString::fromLatin1(kPassword); };
    options.connect = [this](const ImapAccount&, const QDeadlineTimer&) -> std::unique_ptr<Transport> {
      ++connections_;
      return std::make_unique<ScriptedServer>(script_);
    };
    options.firstWindow = firstWindow_;
    options.headerBatch = 3;
    std::vector<ImapAccount> accounts{ParseImapAccount(url)};
    return MakeImapStore(std::move(accounts), std::move(options));
  }

  std::unique_ptr<Namespace> LogOn(Application& app) {
    auto ns = app.GetNamespace(QStringLiteral("MAPI"));
    ns->Logon({}, {}, false, false);
    return ns;
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  QTemporaryDir cache_;
  QString cacheDir_;  // instead of cache_'s
  ParserLimits limits_;
  quint32 firstWindow_ = 4;
  int connections_ = 0;
  QStringList sentLines_;
};

// A message as FETCH answers for the header batch: date, structure and the three header fields.
QByteArray HeaderFetch(int seq, int uid, const QByteArray& date, const QByteArray& header,
                       const QByteArray& structure =
                           "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"UTF-8\") NIL NIL \"7BIT\" 5 1 NIL "
                           "NIL NIL NIL)") {
  return "* " + QByteArray::number(seq) + " FETCH (UID " + QByteArray::number(uid) + " INTERNALDATE \"" +
         date + "\" BODYSTRUCTURE " + structure + " BODY[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] " +
         Literal(header + "\r\n") + ")\r\n";
}

TEST_F(Transcript, ListsFoldersWithParentsAndNamesAsTheyDecode) {
  script_->Login()
      .C("A2 LIST \"\" \"*\"")
      .S("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
         "* LIST (\\Noselect \\HasChildren) \"/\" Work\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"Work/Projects\"\r\n"
         "* LIST (\\HasNoChildren) \"/\" \"&BdQF0QXo-\"\r\n"            // Hebrew, in modified UTF-7
         "* LIST (\\HasNoChildren) \"/\" \"Lists/&Jjo!-bad\"\r\n"       // not valid modified UTF-7; no parent
                                                                        // listed
         "* LIST (\\HasNoChildren) \"/\" {9}\r\nCaf\xc3\xa9 \"x\"\r\n"  // 8-bit, as a literal
         "A2 OK done\r\n")
      .C("A3 LOGOUT")
      .S("* BYE bye\r\nA3 OK done\r\n");
  auto app = Store();
  auto ns = LogOn(*app);
  auto tops = ns->Folders();
  ASSERT_EQ(tops->Count(), 1);
  auto top = tops->Item(1);
  EXPECT_EQ(top->Name(), QStringLiteral("alice@mail.example.org"));
  EXPECT_EQ(top->EntryID(), QStringLiteral("*"));
  EXPECT_EQ(top->StoreID(), kAccount);
  EXPECT_EQ(top->Items()->Count(), 0);

  QStringList seen;
  std::function<void(Folder&, const QString&)> walk = [&](Folder& folder, const QString& path) {
    auto children = folder.Folders();
    for (int i = 1; i <= children->Count(); ++i) {
      auto child = children->Item(i);
      const QString childPath = path + u'/' + child->Name();
      seen << childPath + QStringLiteral(" [") + child->EntryID() + u']';
      walk(*child, childPath);
    }
  };
  walk(*top, top->Name());
  EXPECT_EQ(seen, (QStringList{
                      QStringLiteral("alice@mail.example.org/Café \"x\" [Café \"x\"]"),
                      QStringLiteral("alice@mail.example.org/INBOX [INBOX]"),
                      QStringLiteral("alice@mail.example.org/Lists [Lists]"),
                      QStringLiteral("alice@mail.example.org/Lists/&Jjo!-bad [Lists/&Jjo!-bad]"),
                      QStringLiteral("alice@mail.example.org/Work [Work]"),
                      QStringLiteral("alice@mail.example.org/Work/Projects [Work/Projects]"),
                      QStringLiteral("alice@mail.example.org/הבר [&BdQF0QXo-]"),
                  }));
  // Parents that cannot hold messages show none, without asking the server.
  auto children = top->Folders();
  for (int i = 1; i <= children->Count(); ++i) {
    auto child = children->Item(i);
    if (child->Name() == QLatin1String("Work") || child->Name() == QLatin1String("Lists")) {
      EXPECT_EQ(child->Items()->Count(), 0);
    }
  }
  ns->Logoff();
  EXPECT_EQ(connections_, 1);
}

// Newest first without SORT: the tail's dates, then SEARCH SINCE finds a newer message that sits
// at a lower sequence number (appended late with an old date, or moved in), then its date.
TEST_F(Transcript, FindsTheNewestByInternalDateWithoutSort) {
  script_->Login("IMAP4rev1 SASL-IR AUTH=PLAIN")
      .C("A2 LIST \"\" INBOX")
      .S("* LIST (\\HasNoChildren) \"/\" INBOX\r\nA2 OK done\r\n")
      .C("A3 EXAMINE INBOX")
      .S("* 6 EXISTS\r\n* OK [UIDVALIDITY 777] ok\r\n* OK [UIDNEXT 50] ok\r\nA3 OK [READ-ONLY] done\r\n")
      .C("A4 FETCH 3:6 (UID INTERNALDATE)")
      .S("* 3 FETCH (UID 30 INTERNALDATE \"03-Mar-2024 10:00:00 +0000\")\r\n"
         "* 4 FETCH (INTERNALDATE \"01-Mar-2024 10:00:00 +0000\" UID 40)\r\n"  // appended late, old date
         "* 5 FETCH (UID 41 INTERNALDATE \"05-Mar-2024 10:00:00 +0000\")\r\n"
         "* 6 FETCH (UID 49 INTERNALDATE \"04-Mar-2024 10:00:00 +0000\")\r\n"
         "A4 OK done\r\n")
      .C("A5 UID SEARCH SINCE 29-Feb-2024")
      .S("* SEARCH 20 30 40 41 49\r\nA5 OK done\r\n")
      .C("A6 UID FETCH 20 (UID INTERNALDATE)")
      .S("* 2 FETCH (UID 20 INTERNALDATE \"06-Mar-2024 09:00:00 +0100\")\r\nA6 OK done\r\n")
      .C("A7 UID FETCH 20,41,49 (UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (DATE FROM "
         "SUBJECT MESSAGE-ID)])")
      .S(HeaderFetch(2, 20, "06-Mar-2024 09:00:00 +0100",
                     "From: Moved <moved@example.org>\r\nSubject: moved in") +
         HeaderFetch(5, 41, "05-Mar-2024 10:00:00 +0000",
                     "From: b@example.org\r\nSubject: =?UTF-8?B?w6k=?=") +
         HeaderFetch(6, 49, "04-Mar-2024 10:00:00 +0000",
                     "From: c@example.org\r\nDate: Mon, 4 Mar 2024 08:00:00 +0000") +
         "A7 OK done\r\n")
      .Logout("A8");
  auto app = Store();
  auto ns = LogOn(*app);
  auto items = ns->GetFolderFromID(QStringLiteral("INBOX"), kAccount)->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  ASSERT_EQ(items->Count(), 6);
  QStringList senders;
  for (int i = 1; i <= 3; ++i) senders << items->Item(i)->SenderEmailAddress();
  EXPECT_EQ(senders, (QStringList{QStringLiteral("moved@example.org"), QStringLiteral("b@example.org"),
                                  QStringLiteral("c@example.org")}));
  auto first = items->Item(1);
  EXPECT_EQ(first->EntryID(), kAccount + QStringLiteral("/INBOX;UIDVALIDITY=777/;UID=20"));
  EXPECT_EQ(ToQDateTime(first->ReceivedTime()).toUTC(), QDateTime(QDate(2024, 3, 6), QTime(8, 0), Qt::UTC));
  EXPECT_EQ(first->SentOn(), first->ReceivedTime());  // no Date field
  EXPECT_EQ(items->Item(2)->Subject(), QStringLiteral("é"));
  EXPECT_EQ(ToQDateTime(items->Item(3)->SentOn()).toUTC(),
            QDateTime(QDate(2024, 3, 4), QTime(8, 0), Qt::UTC));
  ns->Logoff();
}

// With SORT the server orders what SINCE finds; the body comes alone, decoded by the server when
// it offers BINARY (a literal8), and a rescan with nothing new asks the server one thing.
TEST_F(Transcript, SortsOnTheServerFetchesOnlyTheTextAndRescansCheaply) {
  const QByteArray html = "<p>caf\xe9</p>";
  const QByteArray structure =
      "((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 4 1 NIL NIL NIL NIL)(\"TEXT\" \"HTML\" "
      "(\"CHARSET\" \"iso-8859-1\") NIL NIL \"BASE64\" 20 1 NIL NIL NIL NIL) \"ALTERNATIVE\" (\"BOUNDARY\" "
      "\"b\") NIL "
      "NIL NIL)";
  script_->Login()
      .C("A2 LIST \"\" Work")  // nothing remembered yet: EXAMINE will tell the state
      .S("* LIST (\\HasNoChildren) \".\" Work\r\nA2 OK done\r\n")
      .C("A3 EXAMINE Work")
      .S("* 5 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n* OK [UIDNEXT 6] ok\r\nA3 OK done\r\n")
      .C("A4 FETCH 2:5 (UID INTERNALDATE)")
      .S("* 2 FETCH (UID 2 INTERNALDATE \"02-Jan-2025 10:00:00 +0000\")\r\n"
         "* 3 FETCH (UID 3 INTERNALDATE \"03-Jan-2025 10:00:00 +0000\")\r\n"
         "* 4 FETCH (UID 4 INTERNALDATE \"04-Jan-2025 10:00:00 +0000\")\r\n"
         "* 5 FETCH (UID 5 INTERNALDATE \"05-Jan-2025 10:00:00 +0000\")\r\nA4 OK done\r\n")
      .C("A5 UID SORT (REVERSE ARRIVAL) US-ASCII SINCE 1-Jan-2025")
      .S("* SORT 5 4 3 2\r\nA5 OK done\r\n")
      .C("A6 UID FETCH 3:5 (UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT "
         "MESSAGE-ID)])")
      .S(HeaderFetch(5, 5, "05-Jan-2025 10:00:00 +0000", "From: a@x.org", structure) +
         HeaderFetch(4, 4, "04-Jan-2025 10:00:00 +0000", "From: b@x.org", structure) +
         HeaderFetch(3, 3, "03-Jan-2025 10:00:00 +0000", "From: c@x.org", structure) + "A6 OK done\r\n")
      .C("A7 UID FETCH 5 (BINARY.PEEK[2])")
      .S("* 5 FETCH (UID 5 BINARY[2] ~" + Literal(html) + ")\r\nA7 OK done\r\n")
      .Logout("A8");
  auto app = Store();
  {
    auto ns = LogOn(*app);
    auto items = ns->GetFolderFromID(QStringLiteral("Work"), kAccount)->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    auto item = items->Item(1);
    EXPECT_EQ(item->HTMLBody(), QStringLiteral("<p>café</p>"));
    EXPECT_EQ(item->SenderEmailAddress(), QStringLiteral("a@x.org"));
    ns->Logoff();
  }
  ASSERT_TRUE(script_->rows.empty());

  // The same application, and a new one reading the cache file: STATUS says nothing changed.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    script_->Login()
        .C("A2 LIST \"\" Work RETURN (STATUS (MESSAGES UIDNEXT UIDVALIDITY))")
        .S("* LIST (\\HasNoChildren) \".\" Work\r\n* STATUS Work (MESSAGES 5 UIDNEXT 6 UIDVALIDITY 9)\r\nA2 "
           "OK done\r\n")
        .Logout("A3");
    sentLines_.clear();
    auto fresh = run == 0 ? std::unique_ptr<Application>() : Store();
    Application& store = run == 0 ? *app : *fresh;
    auto ns = LogOn(store);
    auto items = ns->GetFolderFromID(QStringLiteral("Work"), kAccount)->Items();
    items->Sort(QStringLiteral("ReceivedTime"), true);
    ASSERT_EQ(items->Count(), 5);
    auto item = items->Item(1);
    EXPECT_EQ(item->HTMLBody(), QStringLiteral("<p>café</p>"));
    EXPECT_EQ(item->Subject(), QString());
    EXPECT_EQ(item->EntryID(), kAccount + QStringLiteral("/Work;UIDVALIDITY=9/;UID=5"));
    ns->Logoff();
    EXPECT_EQ(sentLines_.size(), 3) << sentLines_.join(u'|').toStdString();  // sign-in, LIST, LOGOUT
  }
}

// Where the server offers WITHIN, YOUNGER asks for little more than the newest; when the server's
// clock disagrees (the oldest of the tail is not among the answers), SINCE asks again.
TEST_F(Transcript, AsksForTheYoungestAndFallsBackWhenClocksDisagree) {
  const QDateTime now(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC);
  ScopedFixedClock clock(FromQDateTime(now.toLocalTime()));
  script_->Login("IMAP4rev1 SASL-IR AUTH=PLAIN LIST-STATUS SORT WITHIN")
      .ExamineInbox()
      .C("A4 FETCH 2:3 (UID INTERNALDATE)")
      .S("* 2 FETCH (UID 2 INTERNALDATE \"05-Mar-2024 12:00:00 +0000\")\r\n"
         "* 3 FETCH (UID 3 INTERNALDATE \"06-Mar-2024 11:00:00 +0000\")\r\nA4 OK done\r\n")
      .C("A5 UID SORT (REVERSE ARRIVAL) US-ASCII YOUNGER 90000")  // a day and the hour's leeway
      .S("* SORT 3\r\nA5 OK done\r\n")
      .C("A6 UID SORT (REVERSE ARRIVAL) US-ASCII SINCE 4-Mar-2024")
      .S("* SORT 3 2\r\nA6 OK done\r\n")
      .Logout("A7");
  firstWindow_ = 2;
  auto app = Store();
  auto ns = LogOn(*app);
  auto items = ns->GetFolderFromID(QStringLiteral("INBOX"), kAccount)->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  EXPECT_TRUE(items->Item(1)->EntryID().endsWith(QLatin1String(";UID=3")));
  EXPECT_TRUE(items->Item(2)->EntryID().endsWith(QLatin1String(";UID=2")));
  ns->Logoff();
}

// Each hostile answer ends the run with a clear error; nothing hangs, nothing is taken as success.
TEST_F(Transcript, HostileAnswersFailTheRunClearly) {
  limits_.maxLineBytes = 64 * 1024;
  firstWindow_ = 2;
  const QByteArray dates = "A4 FETCH 2:3 (UID INTERNALDATE)";
  const struct {
    const char* name;
    std::function<void(Script&)> after;  // what follows EXAMINE's answer
    const char* says;
    bool connectionFails;
  } cases[] = {
      {"closes in the middle of a literal",
       [&](Script& s) { s.C(dates).S("* 2 FETCH (UID 1 INTERNALDATE {200}\r\nshort").Close(); },
       "closed the connection", true},
      {"announces a 4 GB literal",
       [&](Script& s) { s.C(dates).S("* 2 FETCH (UID 1 BODY[] {4294967296}\r\n"); },
       "literal of 4096 MB, more than the 64 MB allowed", true},
      {"sends a line with no end",
       [&](Script& s) {
         s.C(dates);
         for (int i = 0; i < 40; ++i) s.S(QByteArray(4096, 'x'));
       },
       "line longer than", true},
      {"answers a command that was not sent", [&](Script& s) { s.C(dates).S("A9 OK done\r\n"); },
       "answered a command that was not sent (tag A9)", true},
      {"says BYE in the middle",
       [&](Script& s) {
         s.C(dates).S(
             "* 2 FETCH (UID 1 INTERNALDATE \"01-Jan-2024 00:00:00 +0000\")\r\n* BYE shutting down\r\n");
       },
       "closed the connection: shutting down", true},
      {"stops answering", [&](Script& s) { s.C(dates).Hang(); }, "did not answer in time", true},
      {"lies about its message count",
       [&](Script& s) {
         s.C(dates)
             .S("* 2 FETCH (UID 1 INTERNALDATE \"01-Jan-2024 00:00:00 +0000\")\r\nA4 OK done\r\n")
             .Logout("A5");
       },
       "holds 3 messages, but sent only 1 of the last 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_->rows.clear();
    script_->Login().ExamineInbox();
    c.after(*script_);
    QTemporaryDir caseCache;  // each case starts with nothing remembered
    cacheDir_ = caseCache.path();
    auto app = Store();
    auto ns = LogOn(*app);
    auto items = ns->GetFolderFromID(QStringLiteral("INBOX"), kAccount)->Items();
    const QString error = ErrorOf([&] { items->Sort(QStringLiteral("ReceivedTime"), true); });
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    // The folder stays failed, so a scan that skips items one by one still ends; a broken
    // connection fails the run's log-off too.
    EXPECT_FALSE(ErrorOf([&] { items->Count(); }).isEmpty());
    EXPECT_EQ(ErrorOf([&] { ns->Logoff(); }).isEmpty(), !c.connectionFails);
    script_->rows.clear();
  }
}

// One broken message is skipped; the others are read.
TEST_F(Transcript, ABrokenMessageIsSkippedAlone) {
  script_->Login("IMAP4rev1 SASL-IR AUTH=PLAIN SORT")
      .ExamineInbox()
      .C("A4 UID SORT (REVERSE ARRIVAL) US-ASCII ALL")
      .S("* SORT 3 2 1\r\nA4 OK done\r\n")
      .C("A5 UID FETCH 1:3 (UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT "
         "MESSAGE-ID)])")
      .S("* 3 FETCH (UID 3 INTERNALDATE NIL BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 1 1) "
         "BODY[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] NIL)\r\n"
         "* 2 FETCH (UID 2 INTERNALDATE \"1-Jan-2024 00:00:00 +0000\" BODYSTRUCTURE NIL "
         "BODY[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] NIL)\r\n"
         "* 1 FETCH (Uid 1 bodystructure (\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1) InternalDate "
         "\" 1-Jan-2024 00:00:00 +0000\" body[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)] " +
         Literal("From: ok@x.org\r\n\r\n") + ")\r\nA5 OK done\r\n")
      .C("A6 UID FETCH 1 (BODY.PEEK[1])")
      .S("* 1 FETCH (UID 1 BODY[1] \"a&b<c\")\r\nA6 OK done\r\n")
      .Logout("A7");
  firstWindow_ = 10;
  auto app = Store();
  auto ns = LogOn(*app);
  auto items = ns->GetFolderFromID(QStringLiteral("INBOX"), kAccount)->Items();
  items->Sort(QStringLiteral("ReceivedTime"), true);
  ASSERT_EQ(items->Count(), 3);
  EXPECT_EQ(ErrorOf([&] { items->Item(1)->Subject(); }),
            QStringLiteral("item 1 of INBOX cannot be read: the server sent no valid INTERNALDATE for it"));
  EXPECT_TRUE(ErrorOf([&] { items->Item(2)->Subject(); }).contains(QLatin1String("BODYSTRUCTURE")));
  auto good = items->Item(3);
  EXPECT_EQ(good->SenderEmailAddress(), QStringLiteral("ok@x.org"));
  EXPECT_EQ(good->HTMLBody(), QStringLiteral("a&amp;b&lt;c<br>\r\n"));
  EXPECT_TRUE(ErrorOf([&] { good->Email1Address(); }).contains(QLatin1String("is not a contact")));
  ns->Logoff();
}

TEST_F(Transcript, SignInFailuresSayWhatTheServerSaidAndNeverThePassword) {
  const struct {
    const char* name;
    std::function<void(Script&)> script;
    QString url;
    const char* says;
  } cases[] = {
      {"wrong password",
       [](Script& s) {
         s.S("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n")
             .C("A1 AUTHENTICATE PLAIN")
             .S("+ \r\n")
             .C(Script::PlainCredentials())
             .S("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
       },
       kAccount,
       "refused the sign-in of alice@mail.example.org: [AUTHENTICATIONFAILED] Authentication failed."},
      {"LOGIN only",
       [](Script& s) {
         s.S("* OK [CAPABILITY IMAP4rev1] hi\r\n")
             .C("A1 LOGIN alice \"s3cr\\\"et pa55\"")
             .S("A1 NO [AUTHENTICATIONFAILED] nope\r\n");
       },
       kAccount, "[AUTHENTICATIONFAILED] nope"},
      {"no STARTTLS offered", [](Script& s) { s.S("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] hi\r\n"); },
       QStringLiteral("imap://alice@mail.example.org"), "does not offer STARTTLS"},
      {"data injected after STARTTLS",
       [](Script& s) {
         s.S("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi\r\n")
             .C("A1 STARTTLS")
             .S("A1 OK go\r\n* OK injected\r\n");
       },
       QStringLiteral("imap://alice@mail.example.org"), "tampered with"},
      {"PREAUTH without TLS", [](Script& s) { s.S("* PREAUTH [CAPABILITY IMAP4rev1] welcome\r\n"); },
       QStringLiteral("imap://alice@mail.example.org"), "signed in before TLS could start"},
      {"greeting BYE", [](Script& s) { s.S("* BYE too many connections\r\n"); }, kAccount,
       "closed the connection: too many connections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_->rows.clear();
    script_->plain = c.url.startsWith(QLatin1String("imap:"));
    c.script(*script_);
    auto app = Store(c.url);
    auto ns = LogOn(*app);
    const QString error = ErrorOf([&] { ns->Folders()->Item(1)->Folders(); });
    EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String(kPassword)));
    // A refused sign-in is not tried again within the run (no lockouts from retries).
    EXPECT_EQ(ErrorOf([&] { ns->Folders()->Item(1)->Folders(); }), error);
    EXPECT_EQ(connections_, 1);
    connections_ = 0;
  }
  script_->plain = false;
}

TEST_F(Transcript, StartTlsThenSignInAfterCapabilitiesAreAskedAgain) {
  script_->plain = true;
  script_->S("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] hi\r\n")
      .C("A1 STARTTLS")
      .S("A1 OK begin\r\n")
      .Tls()
      .C("A2 CAPABILITY")
      .S("* CAPABILITY IMAP4rev1 AUTH=PLAIN SASL-IR\r\nA2 OK done\r\n")
      .C("A3 AUTHENTICATE PLAIN " + Script::PlainCredentials())
      .S("A3 OK signed in\r\n")
      .C("A4 LIST \"\" \"*\"")
      .S("A4 OK nothing\r\n")
      .Logout("A5");
  auto app = Store(QStringLiteral("imap://alice@mail.example.org"));
  auto ns = LogOn(*app);
  EXPECT_EQ(ns->Folders()->Item(1)->Folders()->Count(), 0);
  ns->Logoff();
}

TEST_F(Transcript, AFolderGoneSinceItWasChosenIsNamed) {
  script_->Login()
      .C("A2 LIST \"\" Old")
      .S("A2 OK nothing\r\n")
      .C("A3 LIST \"\" ../x")
      .S("A3 OK nothing\r\n")
      .Logout("A4");
  auto app = Store();
  auto ns = LogOn(*app);
  EXPECT_EQ(
      ErrorOf([&] { ns->GetFolderFromID(QStringLiteral("Old"), kAccount); }),
      QStringLiteral("no folder matches entry id \"Old\" in store \"%1\": alice@mail.example.org has no such "
                     "folder (was it deleted or renamed?)")
          .arg(kAccount));
  EXPECT_TRUE(ErrorOf([&] {
                ns->GetFolderFromID(QStringLiteral("../x"), kAccount);
              }).startsWith(QLatin1String("no folder matches entry id")));
  EXPECT_TRUE(ErrorOf([&] {
                ns->GetFolderFromID(QStringLiteral("INBOX"), kAccount + u'x');
              }).startsWith(QLatin1String("no folder matches entry id")));
  ns->Logoff();
}

// A name that is not 7-bit text goes as a literal: sent once the server asks for it (untagged data
// may come first), or at once where the server offers LITERAL+.
TEST_F(Transcript, SendsEightBitNamesAsLiterals) {
  const QByteArray name = "Caf\xc3\xa9";
  script_->Login()
      .C("A2 LIST \"\" {5}")
      .S("* 4 EXISTS\r\n+ go on\r\n")
      .C(name)
      .S("* LIST () \"/\" {5}\r\n" + name + "\r\nA2 OK done\r\n")
      .Logout("A3");
  auto app = Store();
  auto ns = LogOn(*app);
  EXPECT_EQ(ns->GetFolderFromID(QStringLiteral("Café"), kAccount)->Name(), QStringLiteral("Café"));
  ns->Logoff();
  ASSERT_TRUE(script_->rows.empty());

  script_->Login("IMAP4rev1 SASL-IR AUTH=PLAIN LITERAL+")
      .C("A2 LIST \"\" {5+}\r\n" + name)
      .S("A2 OK nothing\r\n")
      .Logout("A3");
  ns->Logon({}, {}, false, false);
  EXPECT_TRUE(ErrorOf([&] {
                ns->GetFolderFromID(QStringLiteral("Café"), kAccount);
              }).contains(QLatin1String("has no such folder")));
  ns->Logoff();
}

// The real socket: a server that accepts and says nothing meets the deadline, and one that is not
// there is named.
TEST_F(Transcript, RealSocketsMeetTheirDeadlines) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  for (const auto& [port, says] : std::vector<std::pair<quint16, const char*>>{
           {silent.serverPort(), "did not answer in time (connecting)"}, {1, "refused the connection"}}) {
    ImapStoreOptions options;
    options.connectTimeout = std::chrono::milliseconds(300);
    options.password = [](const ImapAccount&) { return QStringLiteral("x"); };
    std::vector<ImapAccount> accounts{ParseImapAccount(QStringLiteral("imaps://a@127.0.0.1:%1").arg(port))};
    auto app = MakeImapStore(std::move(accounts), std::move(options));
    auto ns = LogOn(*app);
    QElapsedTimer timer;
    timer.start();
    const QString error = ErrorOf([&] { ns->Folders()->Item(1)->Folders(); });
    EXPECT_TRUE(error.contains(QLatin1String(says))) << error.toStdString();
    EXPECT_LT(timer.elapsed(), 5000);
  }
}

TEST(ImapAccount, ParsesAccountAddresses) {
  const struct {
    const char* url;
    const char* canonical;  // null: refused
    const char* user;
    const char* host;
    int port;
    bool implicitTls;
  } cases[] = {
      {"imaps://alice@mail.example.org", "imaps://alice@mail.example.org", "alice", "mail.example.org", 993,
       true},
      {"IMAP://Alice@Mail.Example.org:1143/", "imap://Alice@mail.example.org:1143", "Alice",
       "mail.example.org", 1143, false},
      {"imaps://alice@example.com@imap.example.com", "imaps://alice@example.com@imap.example.com",
       "alice@example.com", "imap.example.com", 993, true},
      {"imaps://bob%40corp@[::1]:9993", "imaps://bob@corp@[::1]:9993", "bob@corp", "::1", 9993, true},
      {"imaps://a@127.0.0.1", "imaps://a@127.0.0.1", "a", "127.0.0.1", 993, true},
      {"imaps://alice:pw@host", nullptr, nullptr, nullptr, 0, false},
      {"imaps://host", nullptr, nullptr, nullptr, 0, false},
      {"imaps://a@host:0", nullptr, nullptr, nullptr, 0, false},
      {"imaps://a@host:70000", nullptr, nullptr, nullptr, 0, false},
      {"imaps://a@host/INBOX", nullptr, nullptr, nullptr, 0, false},
      {"pop3://a@host", nullptr, nullptr, nullptr, 0, false},
      {"imaps://a@bad host", nullptr, nullptr, nullptr, 0, false},
      {"imaps://a@[zz]", nullptr, nullptr, nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    if (!c.canonical) {
      EXPECT_THROW(ParseImapAccount(QString::fromUtf8(c.url)), Error);
      continue;
    }
    const ImapAccount account = ParseImapAccount(QString::fromUtf8(c.url));
    EXPECT_EQ(account.url, QString::fromUtf8(c.canonical));
    EXPECT_EQ(account.user, QString::fromUtf8(c.user));
    EXPECT_EQ(account.host, QString::fromUtf8(c.host));
    EXPECT_EQ(account.port, c.port);
    EXPECT_EQ(account.implicitTls, c.implicitTls);
    EXPECT_EQ(ParseImapAccount(account.url).url, account.url);
  }
  EXPECT_TRUE(ErrorOf([] {
                ParseImapAccount(QStringLiteral("imaps://alice:hunter2@host"));
              }).contains(QLatin1String("must not hold a password")));
}

}  // namespace
}  // namespace feedwell::mailstore::imap
