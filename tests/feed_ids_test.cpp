// The feed ids of messages through real scans: fixed once, the same after regenerations, rescans,
// trims and a table rebuilt from the store; the first message with a Message-ID takes its mid: URI,
// later copies and messages without one a tag: URI; records of an older table wait for a scan.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QXmlStreamReader>

#include "collection/FeedIds.h"
#include "collection/FolderScan.h"
#include "collection/SenderFilter.h"
#include "common/Clock.h"
#include "common/TextFile.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MemoryStore.h"
#include "page/FeedId.h"
#include "page/Feeds.h"
#include "page/PageGenerator.h"
#include "support/FakeHost.h"
#include "support/QtPrinters.h"
#include "support/TempHome.h"

namespace feedwell {
namespace {

using mailstore::MemoryFolder;
using mailstore::MemoryMessage;
using mailstore::MemoryStore;

const DateTime kNow = EncodeDateTime(2026, 12, 11, 9, 30, 0);
constexpr double kHour = 1.0 / 24;

// The entry ids of a written Atom feed, in document order.
QStringList AtomEntryIds(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QStringList ids;
  int depth = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      ++depth;
      if (depth == 3 && xml.name() == u"id") {
        ids << xml.readElementText();
        --depth;
      }
    } else if (xml.isEndElement()) {
      --depth;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return ids;
}

// A home whose chosen folder is the inbox of a memory store "Mail"; every sender is accepted.
class FeedIdsTest : public ::testing::Test {
 protected:
  FeedIdsTest()
      : clock_(kNow), inbox_(store_.AddStore(QStringLiteral("Mail")).AddFolder(QStringLiteral("Inbox"))) {}

  // A message received `hoursAgo` before now and sent ten minutes earlier, unless `sent` says when.
  void AddMail(const QString& entryId, const QString& messageId, double hoursAgo, DateTime sent = 0) {
    MemoryMessage m;
    m.entryId = entryId;
    m.messageId = messageId;
    m.receivedTime = kNow - hoursAgo * kHour;
    m.sentOn = sent != 0 ? sent : m.receivedTime - kHour / 6;
    m.subject = QStringLiteral("Subject of ") + entryId;
    m.senderEmailAddress = QStringLiteral("dana@example.com");
    m.htmlBody = QStringLiteral("<p>Body of ") + entryId + QStringLiteral("</p>");
    inbox_.AddMessage(m);
  }

  // A fresh session, as a new run of the program would start, that scans the inbox.
  std::unique_ptr<Session> NewSession() {
    auto session = std::make_unique<Session>(home_.home());
    session->recordTemplate = ReadTextFile(home_.Path(QStringLiteral("Templates/msgrecord.html")));
    session->config.FolderToScanEntryID = inbox_.entryId();
    session->config.FolderToScanStoreID = inbox_.storeId();
    session->config.IncludeUnknown = true;
    if (QFile::exists(home_.home().GetDataFileName()))
      session->table.LoadFromFile(home_.home().GetDataFileName());
    return session;
  }

  void Scan(Session& session) {
    test::FakeHost host;
    host.ShowTable(&session.table);
    const std::unique_ptr<mailstore::Application> app = store_.MakeApplication();
    actScanExecute(session, host, *app);
  }

  test::FakeHost Generate(Session& session) {
    test::FakeHost host;
    host.ShowTable(&session.table);
    GeneratePage(session.home, session.recordTemplate, host, ThumbnailNamesOf(session.home),
                 FeedOptionsOf(session.config));
    return host;
  }

  // Entry id → feed id of every record.
  static QMap<QString, QString> Ids(const Session& session) {
    QMap<QString, QString> ids;
    for (const MessageRecord& r : session.table.Records()) ids.insert(r.EntryID, r.FeedID);
    return ids;
  }

  QString Tag(const QString& entryId) const {
    return MessageTagUri(inbox_.storeId(), inbox_.entryId(), entryId);
  }

  ScopedFixedClock clock_;
  test::TempHome home_;
  MemoryStore store_;
  MemoryFolder& inbox_;
};

TEST_F(FeedIdsTest, IdsStayTheSameThroughRegenerationRescanTrimAndRebuild) {
  AddMail(QStringLiteral("plain"), QString(), 9);
  AddMail(QStringLiteral("one"), QStringLiteral("one@example.com"), 8);
  AddMail(QStringLiteral("first-copy"), QStringLiteral("dup@example.com"), 7);
  AddMail(QStringLiteral("second-copy"), QStringLiteral("dup@example.com"), 6);
  AddMail(QStringLiteral("hostile"), QStringLiteral("a/b c%d@x") + QString(2000, u'x'), 5);
  AddMail(QStringLiteral("odd"), QStringLiteral("a/b c%d#?@example.com"), 4);

  const QMap<QString, QString> expected = {
      {QStringLiteral("plain"), Tag(QStringLiteral("plain"))},
      {QStringLiteral("one"), QStringLiteral("mid:one@example.com")},
      {QStringLiteral("first-copy"), QStringLiteral("mid:dup@example.com")},
      {QStringLiteral("second-copy"), Tag(QStringLiteral("second-copy"))},
      {QStringLiteral("hostile"), Tag(QStringLiteral("hostile"))},  // longer than a header line
      {QStringLiteral("odd"), QStringLiteral("mid:a%2Fb%20c%25d%23%3F@example.com")},
  };
  std::unique_ptr<Session> session = NewSession();
  Scan(*session);
  EXPECT_EQ(Ids(*session), expected);
  const QStringList published = AtomEntryIds(AtomFeedPath(home_.home()));
  EXPECT_EQ(published,
            (QStringList{expected[QStringLiteral("odd")], expected[QStringLiteral("hostile")],
                         expected[QStringLiteral("second-copy")], expected[QStringLiteral("first-copy")],
                         expected[QStringLiteral("one")], expected[QStringLiteral("plain")]}))
      << "newest first, as the page";

  Generate(*session);
  Generate(*session);
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home_.home())), published) << "regenerated";

  // A later copy of a published message, even one that claims an older sent time, gets an id of its
  // own; a rescan changes no other id.
  AddMail(QStringLiteral("late-copy"), QStringLiteral("one@example.com"), 1, kNow - 100 * kHour);
  Scan(*session);
  QMap<QString, QString> grown = expected;
  grown.insert(QStringLiteral("late-copy"), Tag(QStringLiteral("late-copy")));
  EXPECT_EQ(Ids(*session), grown);
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home_.home())),
            QStringList{grown[QStringLiteral("late-copy")]} + published);

  // The table deleted and the store scanned again by a new run: every message gets its old id back.
  ASSERT_TRUE(QFile::remove(home_.home().GetDataFileName()));
  session = NewSession();
  ASSERT_EQ(session->table.RecordCount(), 0);
  Scan(*session);
  EXPECT_EQ(Ids(*session), grown);
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home_.home())),
            QStringList{grown[QStringLiteral("late-copy")]} + published);

  // A trim drops the oldest records and changes nothing else, not even when the first copy goes.
  session->table.Trim(3);
  Generate(*session);
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home_.home())),
            (QStringList{grown[QStringLiteral("late-copy")], grown[QStringLiteral("odd")],
                         grown[QStringLiteral("hostile")]}));
  session->table.SaveToFile(home_.home().GetDataFileName());
  session = NewSession();
  Scan(*session);  // meets the trimmed messages again: they come back with their ids
  EXPECT_EQ(Ids(*session), grown);
}

// Both copies in one scan, the newest read first: the older still takes the Message-ID, as it would
// have had it come first, and ties fall to the sent time, then to the entry id.
TEST_F(FeedIdsTest, OneScanGivesTheMessageIdToTheOldestCopy) {
  const DateTime received = kNow - 2 * kHour;
  AddMail(QStringLiteral("c-newest"), QStringLiteral("same@x"), 1);
  AddMail(QStringLiteral("b-tie"), QStringLiteral("same@x"), 2, received - kHour);
  AddMail(QStringLiteral("a-tie"), QStringLiteral("same@x"), 2, received - kHour);
  AddMail(QStringLiteral("d-sent-earlier"), QStringLiteral("same@x"), 2, received - 2 * kHour);
  std::unique_ptr<Session> session = NewSession();
  Scan(*session);
  const QMap<QString, QString> expected = {
      {QStringLiteral("d-sent-earlier"), QStringLiteral("mid:same@x")},
      {QStringLiteral("a-tie"), Tag(QStringLiteral("a-tie"))},
      {QStringLiteral("b-tie"), Tag(QStringLiteral("b-tie"))},
      {QStringLiteral("c-newest"), Tag(QStringLiteral("c-newest"))},
  };
  EXPECT_EQ(Ids(*session), expected);
  const QStringList ids = AtomEntryIds(AtomFeedPath(home_.home()));
  EXPECT_EQ(ids.size(), 4);
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 4) << "unique in the feed";
}

// Records of a table from before the feeds have no feed id: the feeds leave them out, with a log
// line, until a scan meets their messages and fixes their ids from the store.
TEST_F(FeedIdsTest, RecordsOfAnOlderTableEnterTheFeedsWhenAScanMeetsThem) {
  AddMail(QStringLiteral("old-1"), QStringLiteral("old-1@x"), 3);
  AddMail(QStringLiteral("old-2"), QString(), 2);
  std::unique_ptr<Session> session = NewSession();
  Scan(*session);
  QVector<MessageRecord> records = session->table.Records();
  for (MessageRecord& r : records) {
    r.MessageID.clear();
    r.FeedID.clear();
  }
  session->table.Reset(records);

  const test::FakeHost host = Generate(*session);
  EXPECT_TRUE(AtomEntryIds(AtomFeedPath(home_.home())).isEmpty());
  EXPECT_TRUE(host.allLogLines().contains(QStringLiteral(
      "2 messages of an older table are left out of the feeds until a scan meets them again.")))
      << host.allLogLines().join(u'\n').toStdString();

  AddMail(QStringLiteral("new"), QStringLiteral("old-1@x"), 1);  // a later copy of an old message
  Scan(*session);
  EXPECT_EQ(Ids(*session), (QMap<QString, QString>{{QStringLiteral("old-1"), QStringLiteral("mid:old-1@x")},
                                                   {QStringLiteral("old-2"), Tag(QStringLiteral("old-2"))},
                                                   {QStringLiteral("new"), Tag(QStringLiteral("new"))}}));
  for (const MessageRecord& r : session->table.Records()) {
    if (r.EntryID == u"old-1") {
      EXPECT_EQ(r.MessageID, QStringLiteral("old-1@x"));
    }
  }
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home_.home())).size(), 3);
}

// Message-IDs as the local store reads them from Maildir files.
TEST(FeedIdsFromMaildir, MessageIdHeadersAsAMailReaderDecodesThem) {
  ScopedFixedClock clock(kNow);
  test::TempHome home;
  const struct {
    const char* name;
    QByteArray header;
    QString feedId;  // empty: the message's tag: URI
  } cases[] = {
      {"plain", "Message-ID: <abc.1@example.com>\r\n", QStringLiteral("mid:abc.1@example.com")},
      {"lower-case-name", "Message-Id: <lower@example.com>\r\n", QStringLiteral("mid:lower@example.com")},
      {"no-brackets", "Message-ID: bare@example.com\r\n", QStringLiteral("mid:bare@example.com")},
      {"comment", "Message-ID: (why) <c@example.com> (not)\r\n", QStringLiteral("mid:c@example.com")},
      {"slash-percent-space", "Message-ID: <a/b%c d@ex ample>\r\n",
       QStringLiteral("mid:a%2Fb%25c%20d@ex%20ample")},
      {"utf8", "Message-ID: <\xC3\xA9t\xC3\xA9@example.com>\r\n",
       QStringLiteral("mid:%C3%A9t%C3%A9@example.com")},
      {"none", "", QString()},
      {"empty", "Message-ID: \r\n", QString()},
      {"brackets-only", "Message-ID: <>\r\n", QString()},
      {"huge", "Message-ID: <" + QByteArray(2000, 'h') + "@example.com>\r\n", QString()},
  };
  const QString inbox = home.Path(QStringLiteral("Mail"));
  for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(inbox + u'/' + QLatin1String(sub));
  int minutes = 0;
  for (const auto& c : cases) {
    const QString path = inbox + QStringLiteral("/cur/") + QLatin1String(c.name) + QStringLiteral(":2,S");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("From: Dana <dana@example.com>\r\nSubject: " + QByteArray(c.name) +
               "\r\nDate: Thu, 10 Dec 2026 10:00:00 +0000\r\n" + c.header + "\r\nBody\r\n");
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ++minutes),
                     QFileDevice::FileModificationTime);
  }

  Session session(home.home());
  session.recordTemplate = ReadTextFile(home.Path(QStringLiteral("Templates/msgrecord.html")));
  session.config.FolderToScanEntryID = QStringLiteral(".");
  session.config.FolderToScanStoreID = QStringLiteral("Mail");
  session.config.IncludeUnknown = true;
  test::FakeHost host;
  host.ShowTable(&session.table);
  const auto store =
      mailstore::MakeLocalStore(std::vector<mailstore::StoreRoot>{{inbox, QStringLiteral("Mail")}});
  actScanExecute(session, host, *store);

  ASSERT_EQ(session.table.RecordCount(), int(std::size(cases)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageRecord* record = nullptr;
    for (const MessageRecord& r : session.table.Records()) {
      if (r.EntryID == QLatin1String(c.name)) record = &r;
    }
    ASSERT_NE(record, nullptr);
    const QString expected =
        c.feedId.isEmpty() ? MessageTagUri(QStringLiteral("Mail"), QStringLiteral("."), QLatin1String(c.name))
                           : c.feedId;
    EXPECT_EQ(record->FeedID, expected);
  }
  EXPECT_EQ(AtomEntryIds(AtomFeedPath(home.home())).size(), int(std::size(cases)));
}

}  // namespace
}  // namespace feedwell
