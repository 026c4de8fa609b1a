// A table file of version 1, as Feedwell wrote it before the feeds, is read with every record and
// written back in the current version at the next save; the file itself is never touched by a load.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "collection/MessageTable.h"
#include "collection/MessageTableFile.h"
#include "common/Error.h"
#include "support/ReadFileBytes.h"
#include "support/TableFixtures.h"

namespace feedwell {
namespace {

using test::ReadFileBytes;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

Database Open(const QString& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
  return Database(raw);
}

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
}

int QueryInt(const QString& path, const char* sql) {
  const Database db = Open(path);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int value = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

// The table as version 1 wrote it: its ten columns, its application id and version, one transaction.
void WriteVersion1(const QString& path, const QVector<MessageRecord>& records) {
  const Database db = Open(path);
  Exec(db.get(), "BEGIN");
  Exec(db.get(),
       "CREATE TABLE messages (RecId INTEGER NOT NULL, SourceName TEXT NOT NULL, InIndex INTEGER NOT NULL, "
       "SentON REAL NOT NULL, ReceivedDate REAL NOT NULL, Subject TEXT NOT NULL, UpdateDate REAL NOT NULL, "
       "MsgContent TEXT NOT NULL, FromEmail TEXT NOT NULL, EntryID TEXT NOT NULL)");
  Exec(db.get(), "PRAGMA application_id=1180981100");  // "FdWl"
  Exec(db.get(), "PRAGMA user_version=1");
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "INSERT INTO messages VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                               &insert, nullptr),
            SQLITE_OK);
  const auto text = [insert](int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(insert, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  };
  for (const MessageRecord& r : records) {
    sqlite3_bind_int(insert, 1, r.RecId);
    text(2, r.SourceName);
    sqlite3_bind_int(insert, 3, r.InIndex);
    sqlite3_bind_double(insert, 4, r.SentON);
    sqlite3_bind_double(insert, 5, r.ReceivedDate);
    text(6, r.Subject);
    sqlite3_bind_double(insert, 7, r.UpdateDate);
    text(8, r.MsgContent);
    text(9, r.FromEmail);
    text(10, r.EntryID);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db.get(), "COMMIT");
}

// What version 1 held: the fixture records in several scripts, without the two fields it did not have.
QVector<MessageRecord> Version1Records(int count) {
  const QString samples[] = {
      QStringLiteral("plain"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"),
      QStringLiteral("\U0001F4EC mail"), QStringLiteral("ctl\u0001\u001B[2J end"), QString()};
  QVector<MessageRecord> records;
  for (int i = 0; i < count; ++i) {
    MessageRecord r = test::MakeRecord(i, EncodeDateTime(2024, 6, 1, 8, 0, 0) + i / 1440.0);
    r.Subject = samples[i % 5] + r.Subject;
    r.FromEmail = samples[(i + 1) % 5] + r.FromEmail;
    r.MessageID.clear();
    r.FeedID.clear();
    records.append(r);
  }
  return records;
}

class TableUpgradeTest : public ::testing::Test {
 protected:
  QString Path() const { return dir_.filePath(QStringLiteral("feedwell.data")); }
  QTemporaryDir dir_;
};

TEST_F(TableUpgradeTest, Version1IsReadWholeAndSavedAsVersion2) {
  const QVector<MessageRecord> records = Version1Records(250);
  WriteVersion1(Path(), records);
  const QByteArray before = ReadFileBytes(Path());

  MessageTable table;
  table.LoadFromFile(Path());
  EXPECT_EQ(table.Records(), records) << "every record, every field, in stored order";
  EXPECT_EQ(ReadFileBytes(Path()), before) << "a load never writes";

  // A scan would now give some records their feed fields; the save writes the current version.
  table.SetFeedFields(7, QStringLiteral("seven@example.com"), QStringLiteral("mid:seven@example.com"));
  table.SaveToFile(Path());
  EXPECT_EQ(QueryInt(Path(), "PRAGMA user_version"), 2);
  EXPECT_EQ(QueryInt(Path(), "SELECT count(*) FROM pragma_table_info('messages')"), 12);
  QVector<MessageRecord> expected = records;
  expected[7].MessageID = QStringLiteral("seven@example.com");
  expected[7].FeedID = QStringLiteral("mid:seven@example.com");
  EXPECT_EQ(LoadMessageTableFile(Path()), expected);
}

TEST_F(TableUpgradeTest, AnEmptyVersion1TableStaysEmpty) {
  WriteVersion1(Path(), {});
  EXPECT_TRUE(LoadMessageTableFile(Path()).isEmpty());
  SaveMessageTableFile(Path(), {});
  EXPECT_EQ(QueryInt(Path(), "PRAGMA user_version"), 2);
}

// A file that says version 2 but lacks its columns is damaged: a clear error, not empty fields.
TEST_F(TableUpgradeTest, Version2WithoutItsColumnsIsRefusedByName) {
  WriteVersion1(Path(), Version1Records(3));
  {
    const Database db = Open(Path());
    Exec(db.get(), "PRAGMA user_version=2");
  }
  try {
    LoadMessageTableFile(Path());
    ADD_FAILURE() << "loaded";
  } catch (const Error& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("feedwell.data"))) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("MessageID"))) << e.what();
  }
}

}  // namespace
}  // namespace feedwell
