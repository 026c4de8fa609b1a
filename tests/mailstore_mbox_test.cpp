// mbox folders: where messages start, reading from either end, the index that spares a rescan the
// file's start, and files that are odd, cut, huge or changed between two scans.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <random>

#include "common/Error.h"
#include "mailstore/LocalStore.h"
#include "mailstore/MboxFile.h"
#include "mailstore/MboxFormat.h"
#include "mailstore/MboxIndex.h"
#include "support/CopyTree.h"
#include "support/EnsureApplication.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"
#include "support/WriteTestFile.h"

namespace feedwell::mailstore {
namespace {

using namespace mbox;
using test::ErrorOf;
using test::WriteTestFile;

// Bytes this process has read from files so far (reads and preads alike).
qint64 BytesRead() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  }
  return -1;
}

// One message as an mbox writer appends it.
QByteArray Message(const QByteArray& subject, const QByteArray& headers = {},
                   const QByteArray& body = "Text.\n",
                   const QByteArray& fromLine = "From sender@example.org Fri Mar  1 10:00:00 2024") {
  return fromLine + "\nFrom: sender@example.org\nSubject: " + subject + "\n" + headers + "\n" + body + "\n";
}

TEST(MboxFormat, AFromLineStartsAMessageOnlyBeforeAHeaderField) {
  struct Case {
    QByteArray bytes;
    bool starts;
  };
  const Case cases[] = {
      {"From a@example.org Mon Jan  1 00:00:00 2024\nSubject: x\n", true},
      {"From a@example.org Mon Jan  1 00:00:00 2024\r\nSubject: x\r\n", true},
      {"From - Mon Jan 01 00:00:00 2024\nX-Mozilla-Status: 0001\n", true},
      {"From x\nObsolete-Form : v\n", true},                  // blanks before the colon (RFC 5322 §4.5)
      {"From here on we talk\nabout other things\n", false},  // a body line nobody quoted
      {"From x\n\nbody\n", false},
      {"From x\n>From y\n", false},
      {"From x\nFrom y\nSubject: z\n", false},  // the next line is a From line, not a field
      {"From x", false},                        // cut at the end of the file
      {"From x\nSubject", false},
      {"From", false},
      {">From x\nSubject: y\n", false},
      {"From " + QByteArray(kLongestFromLine, 'x') + "\nSubject: y\n", false},
      {"From x\n" + QByteArray(kLongestFieldName + 1, 'X') + ": y\n", false},
      {"From x\n" + QByteArray(kLongestFieldName, 'X') + ": y\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.left(60).toStdString());
    EXPECT_EQ(StartsMessage(c.bytes.constData(), c.bytes.constData() + c.bytes.size()), c.starts);
  }
}

TEST(MboxFormat, ReadsFromLineDatesAndUndoesQuoting) {
  struct DateCase {
    const char* fromLine;
    QDateTime expected;  // invalid: no date
  };
  const DateCase dates[] = {
      {"MAILER-DAEMON Fri Mar  1 01:00:00 2024", QDateTime(QDate(2024, 3, 1), QTime(1, 0), Qt::LocalTime)},
      {"- Fri Mar 01 01:00:00 2024", QDateTime(QDate(2024, 3, 1), QTime(1, 0), Qt::LocalTime)},
      {"a@example.org Sat Jan  3 01:05:34 +0100 1996",
       QDateTime(QDate(1996, 1, 3), QTime(0, 5, 34), Qt::UTC)},
      {"a@example.org Sat Jan  3 01:05 1996", QDateTime(QDate(1996, 1, 3), QTime(1, 5), Qt::LocalTime)},
      {"nobody", QDateTime()},
      {"a@example.org Mon Foo 1 01:00:00 2024", QDateTime()},
  };
  for (const DateCase& c : dates) {
    SCOPED_TRACE(c.fromLine);
    const std::optional<QDateTime> date = FromLineDate(c.fromLine);
    ASSERT_EQ(date.has_value(), c.expected.isValid());
    if (date) {
      EXPECT_EQ(date->toSecsSinceEpoch(), c.expected.toSecsSinceEpoch());
    }
  }

  struct QuoteCase {
    QByteArray in, out;
  };
  const QuoteCase quotes[] = {
      {">From a\n", "From a\n"},         {">>From b\r\n", ">From b\r\n"},
      {"text\n>From c", "text\nFrom c"}, {"> From d\n", "> From d\n"},  // a reply's quote, not quoting
      {">Fromage\n", ">Fromage\n"},                                     // no blank after From
      {"x >From e\n", "x >From e\n"},                                   // not at a line's start
  };
  for (const QuoteCase& c : quotes) EXPECT_EQ(UnquoteFromLines(c.in), c.out) << c.in.toStdString();
}

TEST(MboxFormat, EntryIdsIgnoreWhatClientsRewriteInPlace) {
  const auto idOf = [](const QByteArray& message) {
    return EntryIdOf(SummariseHeaders(message.constData(), message.constData() + message.size(), true));
  };
  EXPECT_EQ(idOf(Message("A", "Message-ID: <abc@example.org>\n")), "abc@example.org");
  EXPECT_EQ(idOf(Message("A", "Message-ID:\n <folded@example.org>\n")), "folded@example.org");
  // Without a Message-ID: a digest of the fields, the same whatever flags a client set and however
  // it rewrote the "From " line.
  const QByteArray plain = Message("No id", "X-Mozilla-Status: 0001\nStatus: RO\n");
  const QByteArray flagged =
      Message("No id", "X-Mozilla-Status: 0005\nX-Mozilla-Keys: $label1\nStatus: O\nX-Status: A\n", "Text.\n",
              "From - Sat Mar  2 00:00:00 2024");
  EXPECT_EQ(idOf(plain), idOf(flagged));
  EXPECT_EQ(idOf(plain).size(), 32);
  EXPECT_EQ(idOf(QByteArray(plain).replace("\n", "\r\n")), idOf(plain));
  EXPECT_NE(idOf(plain), idOf(Message("Another", "X-Mozilla-Status: 0001\n")));
  // An id that is not printable text is no id.
  EXPECT_EQ(idOf(Message("A", "Message-ID: <caf\xc3\xa9@example.org>\n")).size(), 32);
}

// Every message start of a file, the naive way: the whole file in memory, every line tried.
std::vector<qint64> ReferenceStarts(const QByteArray& bytes) {
  std::vector<qint64> starts;
  for (qsizetype at = 0; at < bytes.size(); at = bytes.indexOf('\n', at) + 1) {
    if (StartsMessage(bytes.constData() + at, bytes.constData() + bytes.size())) starts.push_back(at);
    if (bytes.indexOf('\n', at) < 0) break;
  }
  return starts;
}

TEST(MboxReading, BothDirectionsFindTheMessagesThatTheWholeFileHolds) {
  // Messages of every size across the block edges, CR LF and LF, unquoted From lines in bodies, a
  // stretch where every other line starts a message, and one message larger than a block.
  std::mt19937 random(7);
  QByteArray bytes;
  while (bytes.size() < 3 * kBlockSize + 12345) {
    const int shape = static_cast<int>(random() % 6);
    if (shape == 0) {
      for (int i = 0; i < 2000; ++i) bytes += "From x\nA: b\n";
    } else if (shape == 1) {
      bytes +=
          Message("big", {}, QByteArray(static_cast<qsizetype>(kBlockSize + random() % 5000), 'b') + "\n");
    } else {
      QByteArray body;
      const int lines = static_cast<int>(random() % 400);
      for (int i = 0; i < lines; ++i) {
        body += (random() % 10 == 0) ? "From the body, unquoted\n"
                                     : QByteArray(static_cast<int>(random() % 90), 'y') + "\n";
      }
      QByteArray message = Message("m", {}, body);
      if (shape == 2) message.replace("\n", "\r\n");
      bytes += message;
    }
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big"));
  WriteTestFile(path, bytes);
  const QByteArray name = QFile::encodeName(path);
  const MboxFile file(OpenRegularFile(name, QStringLiteral("the mbox file")), name);

  const std::vector<qint64> expected = ReferenceStarts(bytes);
  ASSERT_GT(expected.size(), 2000u);
  std::vector<qint64> forward;
  qint64 previousEnd = expected.front();
  ForwardCursor ahead(file, 0);
  while (auto span = ahead.Next()) {
    EXPECT_EQ(span->start, previousEnd);  // each message ends where the next starts
    previousEnd = span->end;
    forward.push_back(span->start);
  }
  EXPECT_EQ(previousEnd, file.size());
  EXPECT_EQ(forward, expected);
  std::vector<qint64> backward;
  qint64 next = file.size();
  BackwardCursor behind(file, file.size());
  while (auto span = behind.Previous()) {
    EXPECT_EQ(span->end, next);
    next = span->start;
    backward.insert(backward.begin(), span->start);
  }
  EXPECT_EQ(backward, expected);
  EXPECT_EQ(CountMessages(file, nullptr), static_cast<qint64>(expected.size()));
}

// A store over mbox files in a temporary folder, with the index kept beside them.
class MboxStore : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Index() const { return dir_.filePath(QStringLiteral("feedwell.mboxindex")); }

  std::unique_ptr<ItemCollection> Items(const QString& file, bool withIndex = false,
                                        bool newestFirst = true) {
    app_ = MakeLocalStore(QStringList{Path(file)}, {withIndex ? Index() : QString()});
    auto ns = app_->GetNamespace(QStringLiteral("MAPI"));
    auto items = ns->GetFolderFromID(QStringLiteral("."), Path(file))->Items();
    items->Sort(QStringLiteral("ReceivedTime"), newestFirst);
    return items;
  }

  QStringList Subjects(ItemCollection& items) {
    QStringList subjects;
    for (int i = 1; i <= items.Count(); ++i) subjects.append(items.Item(i)->Subject());
    return subjects;
  }

  QTemporaryDir dir_;
  std::unique_ptr<Application> app_;
};

TEST_F(MboxStore, ReadsOddFilesMessageByMessage) {
  struct Case {
    const char* what;
    QByteArray file;
    QStringList newestFirst;
  };
  const Case cases[] = {
      {"an unquoted From line in a body",
       Message("One", {}, "Hello\nFrom me to you, unquoted\nbye\n") + Message("Two"),
       {QStringLiteral("Two"), QStringLiteral("One")}},
      {"CR LF line ends",
       QByteArray(Message("One") + Message("Two")).replace("\n", "\r\n"),
       {QStringLiteral("Two"), QStringLiteral("One")}},
      {"mixed line ends",
       Message("One") + QByteArray(Message("Two")).replace("\n", "\r\n") + Message("Three"),
       {QStringLiteral("Three"), QStringLiteral("Two"), QStringLiteral("One")}},
      {"expunged and deleted on the server",
       Message("Kept", "X-Mozilla-Status: 0001\n") + Message("Expunged", "X-Mozilla-Status: 0009\n") +
           Message("Gone on the server", "X-Mozilla-Status: 0000\nX-Mozilla-Status2: 00200000\n") +
           Message("Kept too", "X-Mozilla-Status: 8000\nX-Mozilla-Status2: 00010000\n"),
       {QStringLiteral("Kept too"), QStringLiteral("Kept")}},
      {"a message cut short while the client was writing",
       Message("Whole") + "From x Fri Mar  1 10:00:00 2024\nSubject: Cut\nFrom: someone@exa",
       {QStringLiteral("Cut"), QStringLiteral("Whole")}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTestFile(Path(QStringLiteral("box")), c.file);
    auto items = Items(QStringLiteral("box"));
    EXPECT_EQ(items->Count(), c.newestFirst.size());
    EXPECT_EQ(Subjects(*items), c.newestFirst);
    QStringList oldestFirst = c.newestFirst;
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    EXPECT_EQ(Subjects(*Items(QStringLiteral("box"), false, false)), oldestFirst);
  }
}

TEST_F(MboxStore, BodiesKeepUnquotedFromLinesAndLoseTheQuoting) {
  WriteTestFile(Path(QStringLiteral("box")),
                Message("Quoted", "Content-Type: text/plain; charset=utf-8\n",
                        "From me, unquoted\n>From here, quoted\n>>From there, quoted twice\n") +
                    Message("QP", "Content-Transfer-Encoding: quoted-printable\n",
                            ">From a QP line=2E\nsoft=\n break\n"));
  auto items = Items(QStringLiteral("box"), false, false);
  ASSERT_EQ(items->Count(), 2);
  const QString text = items->Item(1)->HTMLBody().remove(QStringLiteral("\r\n"));
  EXPECT_TRUE(text.contains(QStringLiteral("From me, unquoted<br>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<br>From here, quoted<br>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("<br>&gt;From there, quoted twice<br>"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Subject"))) << text.toStdString();  // no next message in it
  const QString qp = items->Item(2)->HTMLBody().remove(QStringLiteral("\r\n"));
  EXPECT_TRUE(qp.startsWith(QStringLiteral("From a QP line.<br>soft break<br>"))) << qp.toStdString();
}

TEST_F(MboxStore, ReceivedTimeFromTheTopmostReceivedElseDateElseTheFromLine) {
  const QByteArray received =
      "Received: from b by c; Sat, 2 Mar 2024 12:00:00 +0000\n"
      "Received: from a by b; Sat, 2 Mar 2024 11:00:00 +0000\n"
      "Date: Fri, 1 Mar 2024 09:00:00 +0000\n";
  WriteTestFile(Path(QStringLiteral("box")),
                Message("Received", received) + Message("Date", "Date: Fri, 1 Mar 2024 09:00:00 +0000\n") +
                    Message("From line", {}, "Text.\n", "From x Thu Feb 29 08:00:00 +0000 2024"));
  auto items = Items(QStringLiteral("box"), false, false);
  const auto at = [](int year, int month, int day, int hour) {
    return FromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC).toLocalTime());
  };
  EXPECT_NEAR(items->Item(1)->ReceivedTime(), at(2024, 3, 2, 12), 1e-6);
  EXPECT_NEAR(items->Item(1)->SentOn(), at(2024, 3, 1, 9), 1e-6);
  EXPECT_NEAR(items->Item(2)->ReceivedTime(), at(2024, 3, 1, 9), 1e-6);
  EXPECT_NEAR(items->Item(3)->ReceivedTime(), at(2024, 2, 29, 8), 1e-6);
  EXPECT_NEAR(items->Item(3)->SentOn(), at(2024, 2, 29, 8), 1e-6);  // no Date: the received time
}

QByteArray ManyMessages(int count, int from = 0) {
  QByteArray bytes;
  const QByteArray body = QByteArray(9000, 'z') + "\n";
  for (int i = from; i < from + count; ++i)
    bytes +=
        Message("Message " + QByteArray::number(i), "Message-ID: <" + QByteArray::number(i) + "@x>\n", body);
  return bytes;
}

TEST_F(MboxStore, NewestFirstReadsOnlyTheEndOfTheFile) {
  WriteTestFile(Path(QStringLiteral("box")), ManyMessages(2000));  // 18 MB
  const qint64 before = BytesRead();
  auto items = Items(QStringLiteral("box"));
  for (int i = 1; i <= 10; ++i) {
    auto item = items->Item(i);
    EXPECT_EQ(item->EntryID(), QStringLiteral("%1@x").arg(2000 - i));
    EXPECT_EQ(item->Subject(), QStringLiteral("Message %1").arg(2000 - i));
  }
  EXPECT_LT(BytesRead() - before, 2 * kBlockSize);
}

TEST_F(MboxStore, TheIndexSparesARescanTheStartOfTheFile) {
  const QString box = Path(QStringLiteral("box"));
  WriteTestFile(box, ManyMessages(2000));
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 2000);  // the first count reads it all

  // Appended: only the new bytes are read (and a window of the last message counted).
  const QByteArray appended = ManyMessages(10, 2000);
  WriteTestFile(box, appended, QIODevice::Append);
  qint64 before = BytesRead();
  auto items = Items(QStringLiteral("box"), true);
  EXPECT_EQ(items->Count(), 2010);
  EXPECT_LT(BytesRead() - before, appended.size() + 2 * kHeaderWindow + 16 * 1024);
  EXPECT_EQ(items->Item(1)->Subject(), QStringLiteral("Message 2009"));

  // Unchanged: nothing is read to count.
  before = BytesRead();
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 2010);
  EXPECT_LT(BytesRead() - before, 16 * 1024);

  // Shrunk (compacted), or changed before what the index knows: read again in full, counted right.
  WriteTestFile(box, ManyMessages(1500));
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 1500);
  QByteArray changed = ManyMessages(1500);
  changed.replace("Message-ID: <1499@x>", "Message-ID: <other@x>");  // the last one, same length
  WriteTestFile(box, changed + Message("New"));
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 1501);
  // Another file under the name.
  WriteTestFile(box + QStringLiteral(".new"), ManyMessages(3));
  ASSERT_TRUE(QFile::remove(box));
  ASSERT_TRUE(QFile::rename(box + QStringLiteral(".new"), box));
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 3);
}

TEST_F(MboxStore, AMessageExpungedInPlaceIsCountedRightFromTheNextScanOn) {
  // Thunderbird expunges by flipping a flag in place: the file keeps its size, so the index cannot
  // tell. Once every item was read, the store knows, and the next count is right.
  const QString box = Path(QStringLiteral("box"));
  WriteTestFile(box, Message("A", "X-Mozilla-Status: 0001\n") + Message("B", "X-Mozilla-Status: 0001\n") +
                         Message("C", "X-Mozilla-Status: 0001\n"));
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 3);
  QFile file(box);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  ASSERT_TRUE(file.seek(bytes.indexOf("0001")));
  ASSERT_EQ(file.write("0009"), 4);
  file.close();

  auto items = Items(QStringLiteral("box"), true);
  EXPECT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Item(2)->Subject(), QStringLiteral("B"));
  EXPECT_EQ(ErrorOf([&] { items->Item(3); }), QStringLiteral("box has no item 3 (it holds 2)"));
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(Items(QStringLiteral("box"), true)->Count(), 2);
}

TEST_F(MboxStore, EntryIdsStayWhenTheFolderIsCompactedOrFlagged) {
  const QString box = Path(QStringLiteral("box"));
  const QByteArray noId = Message("No id", "X-Mozilla-Status: 0000\n");
  WriteTestFile(box,
                Message("Gone", "X-Mozilla-Status: 0009\n") + Message("Id", "Message-ID: <id@x>\n") + noId);
  QStringList ids;
  for (auto items = Items(QStringLiteral("box")); ids.size() < items->Count();)
    ids.append(items->Item(static_cast<int>(ids.size()) + 1)->EntryID());
  // Compacted (the expunged message dropped, the others moved up) and the last one marked read.
  WriteTestFile(box, Message("Id", "Message-ID: <id@x>\n") + QByteArray(noId).replace("0000", "0001"));
  auto items = Items(QStringLiteral("box"));
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(QStringList({items->Item(1)->EntryID(), items->Item(2)->EntryID()}), ids);
  EXPECT_EQ(ids.at(1), QStringLiteral("id@x"));
}

TEST_F(MboxStore, FoldersOfMboxFilesBesideOtherFiles) {
  const QString root = Path(QStringLiteral("mail"));
  WriteTestFile(root + QStringLiteral("/inbox"), Message("In"));
  WriteTestFile(root + QStringLiteral("/lists"), Message("L1") + Message("L2"));
  WriteTestFile(root + QStringLiteral("/notes.txt"), "From my notes: not a mailbox\n");
  WriteTestFile(root + QStringLiteral("/letter"),
                "Dear reader,\nFrom x\nSubject: no\n");                            // no From at its start
  WriteTestFile(root + QStringLiteral("/memo"), "From the desk of the editor\n");  // no message there
  WriteTestFile(root + QStringLiteral("/Ghost.msf"), "index without its mbox");
  WriteTestFile(root + QStringLiteral("/Empty"), "");
  WriteTestFile(root + QStringLiteral("/Empty.msf"), "index of an empty folder");
  WriteTestFile(root + QStringLiteral("/Parent.sbd/Child"), Message("C"));
  WriteTestFile(root + QStringLiteral("/Lonely.sbd/nothing.msf"), "");
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);

  app_ = MakeLocalStore(QStringList{root});
  auto ns = app_->GetNamespace(QStringLiteral("MAPI"));
  QStringList listed;
  std::function<void(Folder&, const QString&)> walk = [&](Folder& folder, const QString& path) {
    listed.append(QStringLiteral("%1=%2").arg(path).arg(folder.Items()->Count()));
    auto children = folder.Folders();
    for (int i = 1; i <= children->Count(); ++i) {
      auto child = children->Item(i);
      walk(*child, path + u'/' + child->Name());
      EXPECT_EQ(ns->GetFolderFromID(child->EntryID(), child->StoreID())->Name(), child->Name());
    }
  };
  walk(*ns->GetFolderFromID(QStringLiteral("."), root), QStringLiteral("mail"));
  EXPECT_EQ(listed, QStringList({QStringLiteral("mail=0"), QStringLiteral("mail/Empty=0"),
                                 QStringLiteral("mail/inbox=1"), QStringLiteral("mail/lists=2"),
                                 QStringLiteral("mail/Parent=0"), QStringLiteral("mail/Parent/Child=1")}));
  // Subfolders of an mbox are found in "<name>.sbd/", and named so in their entry ids.
  EXPECT_EQ(ns->GetFolderFromID(QStringLiteral("Parent.sbd/Child"), root)->Name(), QStringLiteral("Child"));

  // A root that is a file but no mbox says so when read.
  for (const QString& name : {QStringLiteral("letter"), QStringLiteral("memo")}) {
    EXPECT_EQ(ErrorOf([&] { Items(QStringLiteral("mail/") + name); }),
              QStringLiteral("the file %1 is no mbox: it does not start with a \"From \" line and a header")
                  .arg(root + u'/' + name));
  }
}

TEST_F(MboxStore, AFileOfTwoGigabytesIsReadByItsEnd) {
  // A first message of 2 GB (a hole, so the disk is spared) and three small ones after it: offsets past
  // 2^31, a message too large to parse, and the newest found without reading the file.
  const QString box = Path(QStringLiteral("huge"));
  WriteTestFile(box, Message("Huge", {}, "start of a long body\n"));
  const qint64 hole = 2LL * 1024 * 1024 * 1024 + 4321;
  ASSERT_EQ(::truncate(QFile::encodeName(box).constData(), hole), 0);
  WriteTestFile(box, "\n\n" + Message("One") + Message("Two") + Message("Three"), QIODevice::Append);

  const qint64 before = BytesRead();
  auto items = Items(QStringLiteral("huge"));
  EXPECT_EQ(items->Item(1)->Subject(), QStringLiteral("Three"));
  EXPECT_EQ(items->Item(3)->Subject(), QStringLiteral("One"));
  EXPECT_LT(BytesRead() - before, 4 * kBlockSize);
  EXPECT_EQ(items->Count(), 4);
  EXPECT_TRUE(ErrorOf([&] { items->Item(4)->Subject(); }).contains(QStringLiteral("is larger than 256 MB")));
  EXPECT_NE(items->Item(4)->EntryID(), items->Item(3)->EntryID());
}

}  // namespace
}  // namespace feedwell::mailstore
