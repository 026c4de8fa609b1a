/*
 * Tests the in-memory message table and the SQLite file it is saved to. The first group drives
 * MessageTable directly: opening, inserting, lookup by entry ID regardless of letter case,
 * trimming to the newest hundred, and loads and saves that must leave things unchanged. The second
 * group round-trips records through SaveMessageTableFile and LoadMessageTableFile. It also builds
 * damaged or foreign files with raw SQL and byte writes, to check the errors and which files a
 * save refuses to overwrite. Finally, it kills a saving child process to show that a save replaces
 * the table whole.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>

#include "collection/MessageTable.h"
#include "collection/MessageTableFile.h"
#include "common/Error.h"
#include "support/ReadFileBytes.h"
#include "support/TableFixtures.h"

namespace feedwell {
namespace {

using test::MakeRecord;
using test::ReadFileBytes;

// Base date for every record. Records are placed at offsets after it, so their order by date
// matches the order of their numbers.
const DateTime kJune = EncodeDateTime(2024, 6, 1, 8, 0, 0);

// Record i + salt is dated (i + salt) / 1440 after kJune. So MakeRecords(5, 1000) gives records
// 1000 to 1004, distinct in number and date from MakeRecords(300).
QVector<MessageRecord> MakeRecords(int count, int salt = 0) {
  QVector<MessageRecord> records;
  for (int i = 0; i < count; ++i) records.append(MakeRecord(i + salt, kJune + (i + salt) / 1440.0));
  return records;
}

// Runs SQL on a database file directly, to make files this program would not write.
void RunSql(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  // ASSERT only leaves this helper. A failed open ends the helper but not the calling test.
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  char* message = nullptr;
  // SQLite allocates the error text, and it must be released with sqlite3_free, which accepts
  // null.
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Truncate makes shorter content replace a longer file completely.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// ---- The in-memory table ----

TEST(MessageTable, StartsClosedAndOpensEmpty) {
  MessageTable table;
  EXPECT_FALSE(table.IsOpen());
  // A closed table has no current record, shown as -1.
  EXPECT_EQ(table.CurrentIndex(), -1);
  table.OpenIfClosed();
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(table.RecordCount(), 0);
}

TEST(MessageTable, InsertAppendsAndMakesTheRecordCurrent) {
  MessageTable table;
  for (int i = 0; i < 3; ++i) {
    table.Insert(MakeRecord(i, kJune + i));
    EXPECT_EQ(table.RecordCount(), i + 1);
    EXPECT_EQ(table.CurrentIndex(), i);
    // Insert appends at the end, so record i sits at row i and becomes the current one.
    EXPECT_EQ(table.Record(i), MakeRecord(i, kJune + i));
  }
  // Insert opens a closed table itself; OpenIfClosed was never called in this test.
  EXPECT_TRUE(table.IsOpen());
}

TEST(MessageTable, FindsByEntryIdIgnoringLetterCase) {
  MessageTable table;
  const char* ids[] = {"AbC-001", "x\xC3\x9F-2", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "dup", "DUP"};
  for (int i = 0; i < 5; ++i) {
    MessageRecord r = MakeRecord(i, kJune + i);
    r.EntryID = QString::fromUtf8(ids[i]);
    table.Insert(r);
  }
  struct Lookup {
    const char* id;
    int expectedIndex;  // -1: not found, and the current record stays
  } lookups[] = {
      {"AbC-001", 0},
      {"abc-001", 0},
      {"ABC-001", 0},
      {"X\xC3\x9F-2", 1},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 2},
      {"Dup", 3},  // two identifiers that differ in case name the first record
      {"AbC-00", -1},
      {"", -1},
      {"abc-0011", -1},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.id);
    // The current record is set to 4 before each lookup, so a failed lookup can be seen to leave
    // it untouched.
    table.SetCurrentIndex(4);
    EXPECT_EQ(table.FindByEntryId(QString::fromUtf8(l.id)), l.expectedIndex >= 0);
    EXPECT_EQ(table.CurrentIndex(), l.expectedIndex >= 0 ? l.expectedIndex : 4);
  }
}

// Trim keeps the newest 100 by ReceivedDate, oldest first, whatever the insertion order.
TEST(MessageTable, TrimKeepsTheNewestHundred) {
  for (const int count : {0, 1, 99, 100, 101, 130, 250}) {
    SCOPED_TRACE(count);
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    // Seeding with count gives the same shuffle on every run, while each count gets a different
    // order.
    std::shuffle(order.begin(), order.end(), std::mt19937(count));
    MessageTable table;
    table.OpenIfClosed();
    // Record i is dated i × 0.01 after kJune. A higher number therefore always means a newer
    // record, whatever the insertion order.
    for (const int i : order) table.Insert(MakeRecord(i, kJune + i * 0.01));
    table.Trim();

    // For count = 130, kept is 100 and the survivors are records 30 to 129, so row 0 holds record
    // 30.
    const int kept = std::min(count, 100);
    ASSERT_EQ(table.RecordCount(), kept);
    for (int row = 0; row < kept; ++row) {
      // The survivors are records count - kept … count - 1, oldest first.
      EXPECT_EQ(table.Record(row), MakeRecord(count - kept + row, kJune + (count - kept + row) * 0.01));
    }
    // The index follows: removed records are gone, kept ones are found at their new place.
    if (count > kept) {
      // Record 0 is the oldest, so it is dropped whenever anything is dropped.
      EXPECT_FALSE(table.FindByEntryId(MakeRecord(0, kJune).EntryID));
    }
    if (kept > 0) {
      EXPECT_TRUE(table.FindByEntryId(MakeRecord(count - 1, kJune).EntryID));
      // The newest record lands on the last row, so finding it makes row kept - 1 current. For
      // count = 130 that is row 99.
      EXPECT_EQ(table.CurrentIndex(), kept - 1);
    }
  }
}

TEST(MessageTable, FailedLoadLeavesTheTableAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("feedwell.data"));
  WriteAll(path, "not a table");
  MessageTable table;
  table.Insert(MakeRecord(7, kJune));
  EXPECT_THROW(table.LoadFromFile(path), Error);
  ASSERT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.Record(0), MakeRecord(7, kJune));
}

TEST(MessageTable, ClosedTableSavesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("feedwell.data"));
  test::WriteTableFile(path, 3);
  const QByteArray before = ReadFileBytes(path);
  // A default-constructed table was never opened. Its save must neither rewrite an existing file
  // nor create a new one.
  MessageTable().SaveToFile(path);
  EXPECT_EQ(ReadFileBytes(path), before);
  MessageTable().SaveToFile(dir.filePath(QStringLiteral("other.data")));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("other.data"))));
}

// ---- The table file ----

class TableFileTest : public ::testing::Test {
 protected:
  // Every test of the fixture gets its own empty temporary folder, and Path names a file inside
  // it.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name = QStringLiteral("feedwell.data")) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// Texts in several scripts, control characters, line breaks and lengths far beyond any column width.
QVector<MessageRecord> RecordsInManyScripts(int count) {
  const QString samples[] = {
      QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"),  // Hebrew
      QString::fromUtf8("\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C"),       // Chinese
      QString::fromUtf8("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"),       // Japanese
      QString::fromUtf8(
          "\xF0\x9F\x93\xAC\xF0\x9F\x8E\x89\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"),  // emoji
      QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"),
      QString::fromUtf8("ctl\x01\x02\x07\x08\t\x0b\x0c\x1b\x1f\x7f end"),
      QStringLiteral("line\r\nbreaks\rand\nmore\r\n"),
      QString(),
  };
  // Record i takes sample i mod 8. Every script, the control characters, the line breaks and the
  // empty string therefore recur throughout.
  const int kinds = int(std::size(samples));
  QVector<MessageRecord> records;
  records.reserve(count);
  for (int i = 0; i < count; ++i) {
    MessageRecord r = MakeRecord(i, kJune + i * 0.0001234567);
    const QString& s = samples[i % kinds];
    r.SourceName = s + QStringLiteral(" folder");
    // Record 0 is hit by all three long cases at once. It gets a 700-character subject (0 mod 97),
    // a 400-character tail on its entry ID (0 mod 101) and 60,000 extra characters of content (0
    // mod 500).
    r.Subject = s + QString(i % 97 == 0 ? 700 : 3, u'S');  // beyond the old 500-byte width now and then
    r.FromEmail = s + QStringLiteral("@example.org");
    r.EntryID =
        s + QStringLiteral("-") + QString::number(i) + (i % 101 == 0 ? QString(400, u'E') : QString());
    r.MsgContent = QStringLiteral("<p>") + s + QStringLiteral("</p>") + r.MsgContent;
    if (i % 500 == 0) r.MsgContent += QString(60000, u'B');  // far beyond 5000 bytes
    // Records 1, 1001, 2001 … carry the largest RecId; records 2, 1002 … the smallest InIndex;
    // records 3, 1003 … the early SentON. Each extreme appears ten times in 10,000 records.
    r.RecId = (i % 1000 == 1) ? std::numeric_limits<qint32>::max() : i + 1;
    r.InIndex = (i % 1000 == 2) ? std::numeric_limits<qint32>::min() : i % 100;
    r.SentON = (i % 1000 == 3) ? -693593.75 : r.SentON;  // year 1 and before the epoch
    r.UpdateDate = kJune + 1.0 / 3.0 + i;                // a fraction with no short binary form
    records.append(r);
  }
  return records;
}

TEST_F(TableFileTest, TenThousandRecordsRoundTripExactly) {
  const QVector<MessageRecord> records = RecordsInManyScripts(10000);
  SaveMessageTableFile(Path(), records);
  const QVector<MessageRecord> loaded = LoadMessageTableFile(Path());
  ASSERT_EQ(loaded.size(), records.size());
  for (qsizetype i = 0; i < records.size(); ++i) {
    // ASSERT stops at the first record that differs and prints its subject, instead of reporting
    // every later mismatch too.
    ASSERT_EQ(loaded[i], records[i]) << "record " << i << ": " << records[i].Subject.toStdString();
  }
}

TEST_F(TableFileTest, SaveReplacesTheWholeTable) {
  SaveMessageTableFile(Path(), MakeRecords(300));
  SaveMessageTableFile(Path(), MakeRecords(5, 1000));
  // A smaller save over a larger table must leave only the new records, with none of the old ones
  // beyond them.
  EXPECT_EQ(LoadMessageTableFile(Path()), MakeRecords(5, 1000));
  SaveMessageTableFile(Path(), {});
  // Saving an empty vector still writes a table, and that table loads as empty.
  EXPECT_TRUE(LoadMessageTableFile(Path()).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Path() + QStringLiteral(".saving")));
}

TEST_F(TableFileTest, LoadsAFileOfTheFixtureHelper) {
  test::WriteTableFile(Path(), 130);
  MessageTable table;
  table.LoadFromFile(Path());
  EXPECT_EQ(table.RecordCount(), 130);
  // After a load, the first record is current.
  EXPECT_EQ(table.CurrentIndex(), 0);
  // The entry ID of the last record, lowered, must still be found through the index that the load
  // built.
  EXPECT_TRUE(table.FindByEntryId(table.Record(129).EntryID.toLower()));
}

struct BadFile {
  const char* what;
  std::function<void(const QString& path)> make;
  const char* loadMessage;  // part of the error message that a load raises
  bool saveRefused;         // a save must not overwrite it (a damaged table of ours is replaced)
};

TEST_F(TableFileTest, BadFilesGiveClearErrorsAndAreNotOverwritten) {
  // Writes a 500-record table and cuts it to size bytes. The ASSERT confirms the file was longer,
  // so the cut really shortens it.
  const auto truncatedTo = [](qint64 size) {
    return [size](const QString& path) {
      test::WriteTableFile(path, 500);
      ASSERT_GT(QFileInfo(path).size(), size);
      ASSERT_TRUE(QFile::resize(path, size));
    };
  };
  // An SQLite file starts with a 16-byte magic string inside a 100-byte header. So 9 bytes cut the
  // magic, 60 bytes cut the header, and 100,000 bytes cut the pages.
  const BadFile cases[] = {
      {"empty file", [](const QString& path) { WriteAll(path, {}); }, "is empty", false},
      {"truncated in the middle", truncatedTo(100000), "cut short", false},
      {"truncated within the header", truncatedTo(60), "cut short", false},
      {"truncated within the magic", truncatedTo(9), "cut short", false},
      {"plain text", [](const QString& path) { WriteAll(path, "[DEFAULTS]\nFOLDERSCANID=0\n"); },
       "not an SQLite database", true},
      {"binary garbage", [](const QString& path) { WriteAll(path, QByteArray(8192, '\xA5')); },
       "not an SQLite database", true},
      {"another program's database",
       [](const QString& path) {
         RunSql(path, "CREATE TABLE messages (x); INSERT INTO messages VALUES (1);");
       },
       "not a Feedwell table", true},
      {"written by a newer Feedwell",
       [](const QString& path) {
         test::WriteTableFile(path, 3);
         RunSql(path, "PRAGMA user_version=99;");
       },
       "was written by a newer Feedwell", true},
      {"damaged pages",
       [](const QString& path) {
         test::WriteTableFile(path, 500);
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         // Overwrites 20,000 bytes from offset 8192 with 0xFF. The 100-byte header stays intact
         // while pages after it are damaged.
         file.seek(8192);
         file.write(QByteArray(20000, '\xFF'));
       },
       "damaged", false},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file, because a make step only adds to what is already there.
    QFile::remove(Path());
    c.make(Path());
    // Records the bytes before any load or save, so the test can show below that a refused save
    // changed nothing.
    const QByteArray before = ReadFileBytes(Path());
    try {
      LoadMessageTableFile(Path());
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      // Every error must name the file by its absolute path.
      EXPECT_TRUE(e.message().contains(QFileInfo(Path()).absoluteFilePath())) << e.what();
      EXPECT_TRUE(e.message().contains(QLatin1String(c.loadMessage))) << e.what();
    }
    if (c.saveRefused) {
      try {
        SaveMessageTableFile(Path(), MakeRecords(2));
        ADD_FAILURE() << "saved over it";
      } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("unchanged"))) << e.what();
      }
      EXPECT_EQ(ReadFileBytes(Path()), before);
    } else {
      // A damaged table of this program is replaced by a save, and afterwards it loads normally.
      SaveMessageTableFile(Path(), MakeRecords(2));
      EXPECT_EQ(LoadMessageTableFile(Path()), MakeRecords(2));
    }
  }
}

TEST_F(TableFileTest, SaveIntoAMissingFolderRaisesNamingTheFile) {
  const QString path = Path(QStringLiteral("no/such/folder/feedwell.data"));
  try {
    SaveMessageTableFile(path, MakeRecords(2));
    ADD_FAILURE() << "saved";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(path)) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("folder does not exist"))) << e.what();
  }
  // Loading from a folder that does not exist fails as well.
  EXPECT_THROW(LoadMessageTableFile(path), Error);
}

TEST_F(TableFileTest, SaveKeepsTheAccessRightsOfTheOldFile) {
  SaveMessageTableFile(Path(), MakeRecords(2));
  const QFile::Permissions privateRights = QFile::ReadOwner | QFile::WriteOwner;
  ASSERT_TRUE(QFile::setPermissions(Path(), privateRights));
  SaveMessageTableFile(Path(), MakeRecords(3));
  // Owner, group and others (the "user" bits only repeat one of them).
  EXPECT_EQ(QFile::permissions(Path()) & 0x7077, privateRights & 0x7077);
  EXPECT_EQ(LoadMessageTableFile(Path()).size(), 3);
}

// A process killed while it saves leaves a table that loads whole: the one before or the one after.
TEST_F(TableFileTest, KillDuringSaveLeavesAWholeTable) {
  // Both tables are large, with 5000 extra characters per record, so a save lasts long enough for
  // a kill to land inside it.
  QVector<MessageRecord> first = MakeRecords(1500);
  QVector<MessageRecord> second = MakeRecords(1200, 5000);
  for (MessageRecord& r : first) r.MsgContent += QString(5000, u'a');
  for (MessageRecord& r : second) r.MsgContent += QString(5000, u'b');
  SaveMessageTableFile(Path(), first);
  // A save writes a hidden temporary file beside the table and renames it over the table.
  const QString folder = QFileInfo(Path()).absolutePath();
  const QString temporaryPattern = u'.' + QFileInfo(Path()).fileName() + QStringLiteral(".tmp-*");
  // True while a save's temporary file is present in the folder, meaning a save is under way or
  // was cut off.
  const auto saving = [&] {
    return !QDir(folder).entryList({temporaryPattern}, QDir::Files | QDir::Hidden).isEmpty();
  };

  std::mt19937 random(42);
  int killsDuringSave = 0;
  // Makes up to 40 attempts, stopping early once three kills have landed during a save.
  for (int attempt = 0; attempt < 40 && killsDuringSave < 3; ++attempt) {
    // Temporary files from an earlier kill would make saving() true at once, so they are removed
    // first.
    for (const QString& name : QDir(folder).entryList({temporaryPattern}, QDir::Files | QDir::Hidden))
      QFile::remove(folder + u'/' + name);  // left by the previous kill
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child saves the two tables in turn until it is killed. An error ends it with status 1,
    // which the parent reports as ending by itself.
    if (child == 0) {
      try {
        for (;;) {
          SaveMessageTableFile(Path(), second);
          SaveMessageTableFile(Path(), first);
        }
      } catch (...) {
      }
      _exit(1);
    }
    // Wait until a save is under way (bounded), then let it run a little before the kill.
    for (int i = 0; i < 20000 && !saving(); ++i) QThread::usleep(100);
    QThread::usleep(std::uniform_int_distribution<int>(0, 30000)(random));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";
    // A temporary file still present after the kill means the kill landed during a save.
    if (saving()) ++killsDuringSave;

    const QVector<MessageRecord> loaded = LoadMessageTableFile(Path());
    // Whatever the moment of the kill, the table on disk must be one of the two complete tables.
    EXPECT_TRUE(loaded == first || loaded == second)
        << "attempt " << attempt << ": " << loaded.size() << " records";
  }
  EXPECT_GE(killsDuringSave, 1) << "no kill landed during a save";
  // The next save clears what the killed one left behind.
  SaveMessageTableFile(Path(), first);
  EXPECT_FALSE(saving());
  EXPECT_EQ(LoadMessageTableFile(Path()), first);
}

}  // namespace
}  // namespace feedwell
