#include "collection/MessageTableFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/HomeLock.h"

namespace feedwell {
namespace {

// "FdWl": marks an SQLite file as a Feedwell table.
constexpr int kApplicationId = 0x4664576C;
// Raise when the columns change, and teach ColumnCount the new version; a file of an older version
// is read with its own columns, and the next save writes it in the current version.
// 1: the ten fields of the grid. 2: adds MessageID and FeedID for the feeds.
constexpr int kSchemaVersion = 2;

constexpr char kSqliteMagic[] = "SQLite format 3";  // with its NUL, the file's first 16 bytes
constexpr qsizetype kSqliteHeaderSize = 100;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

QString Quoted(const QString& path) {
  return u'"' + QFileInfo(path).absoluteFilePath() + u'"';
}

QString LastError(sqlite3* db) {
  return QString::fromUtf8(sqlite3_errmsg(db));
}

struct Column {
  const char* name;
  const char* type;
};

// Every column of the current version, in field order: those of version 1 first.
constexpr std::array<Column, 12> kColumns = {{{"RecId", "INTEGER"},
                                              {"SourceName", "TEXT"},
                                              {"InIndex", "INTEGER"},
                                              {"SentON", "REAL"},
                                              {"ReceivedDate", "REAL"},
                                              {"Subject", "TEXT"},
                                              {"UpdateDate", "REAL"},
                                              {"MsgContent", "TEXT"},
                                              {"FromEmail", "TEXT"},
                                              {"EntryID", "TEXT"},
                                              {"MessageID", "TEXT"},
                                              {"FeedID", "TEXT"}}};

constexpr bool GridFieldsComeFirst() {
  for (size_t i = 0; i < kMessageFieldNames.size(); ++i) {
    if (std::string_view(kColumns[i].name) != kMessageFieldNames[i]) return false;
  }
  return true;
}
static_assert(GridFieldsComeFirst(), "the table file's first columns are the grid's fields");

// How many of the columns a file of `version` holds.
size_t ColumnCount(int version) {
  return version >= 2 ? kColumns.size() : kMessageFieldNames.size();
}

QByteArray ColumnList(size_t count) {
  QByteArray list;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += ", ";
    list += kColumns[i].name;
  }
  return list;
}

QByteArray CreateTableSql() {
  QByteArray sql = "CREATE TABLE messages (";
  for (size_t i = 0; i < kColumns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += kColumns[i].name;
    sql += ' ';
    sql += kColumns[i].type;
    sql += " NOT NULL";
  }
  return sql + ')';
}

QByteArray SelectSql(int version) {
  return "SELECT " + ColumnList(ColumnCount(version)) + " FROM messages ORDER BY rowid";
}

QByteArray InsertSql() {
  QByteArray values;
  for (size_t i = 0; i < kColumns.size(); ++i) values += i > 0 ? ", ?" : "?";
  return "INSERT INTO messages (" + ColumnList(kColumns.size()) + ") VALUES (" + values + ')';
}

quint32 BigEndian(const QByteArray& bytes, qsizetype at, int width) {
  quint32 value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
  return value;
}

// What the file's first bytes tell, before SQLite opens it. SQLite keeps the application id and
// the user version in its header, so a foreign or newer file is known without reading further.
struct Header {
  enum class State { Missing, Empty, Database } state = State::Missing;
  bool cutShort = false;  // shorter than its header or than the page count it gives
  bool complete = false;  // the 100-byte header is all there
  quint32 applicationId = 0;
  qint32 version = 0;
  qint64 size = 0;
};

Header InspectHeader(const QString& path) {
  Header h;
  switch (InspectPath(path)) {
    case PathKind::Missing:
      return h;
    case PathKind::Directory:
      throw Error(QStringLiteral("The table file %1 is a folder, not a file.").arg(Quoted(path)));
    case PathKind::Other:
      throw Error(
          QStringLiteral("The table file %1 is not a regular file (a pipe or a device).").arg(Quoted(path)));
    case PathKind::RegularFile:
    case PathKind::SymbolicLink:
      break;
  }
  // Opened without blocking and checked, so a link to a pipe cannot hang the run either.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    throw Error(
        QStringLiteral("Cannot read the table file %1: %2").arg(Quoted(path), SystemErrorText(errno)));
  }
  struct stat info {};
  QByteArray header(kSqliteHeaderSize, '\0');
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = regular ? ::pread(fd, header.data(), kSqliteHeaderSize, 0) : -1;
  const int readError = errno;
  ::close(fd);
  if (!regular) {
    throw Error(
        QStringLiteral("The table file %1 is not a regular file (a pipe or a device).").arg(Quoted(path)));
  }
  if (got < 0) {
    throw Error(
        QStringLiteral("Cannot read the table file %1: %2").arg(Quoted(path), SystemErrorText(readError)));
  }
  header.truncate(got);
  h.size = info.st_size;
  h.state = h.size == 0 ? Header::State::Empty : Header::State::Database;
  if (h.size == 0) return h;
  const QByteArray magic(kSqliteMagic, sizeof kSqliteMagic);
  if (!magic.startsWith(header.left(magic.size()))) {
    throw Error(QStringLiteral("The file %1 is not a Feedwell table file (it is not an SQLite database).")
                    .arg(Quoted(path)));
  }
  h.complete = header.size() == kSqliteHeaderSize;
  if (!h.complete) {
    h.cutShort = true;
    return h;
  }
  quint32 pageSize = BigEndian(header, 16, 2);
  if (pageSize == 1) pageSize = 65536;
  const quint32 changeCounter = BigEndian(header, 24, 4);
  const quint32 pageCount = BigEndian(header, 28, 4);
  const quint32 validFor = BigEndian(header, 92, 4);
  h.cutShort = validFor == changeCounter && pageCount > 0 && h.size < qint64(pageSize) * pageCount;
  h.version = static_cast<qint32>(BigEndian(header, 60, 4));
  h.applicationId = BigEndian(header, 68, 4);
  return h;
}

// Raises unless the file is a Feedwell table of a version this program understands; a table of
// ours without a version is damaged, which only a load needs to report.
void CheckIdentity(const Header& h, const QString& path, bool forLoad) {
  if (!h.complete) return;
  if (h.applicationId != quint32(kApplicationId)) {
    throw Error(
        QStringLiteral("The file %1 is an SQLite database but not a Feedwell table file.").arg(Quoted(path)));
  }
  if (h.version > kSchemaVersion) {
    throw Error(QStringLiteral("The table file %1 was written by a newer Feedwell (table version %2); this "
                               "version reads tables up to version %3. Please update Feedwell.")
                    .arg(Quoted(path))
                    .arg(h.version)
                    .arg(kSchemaVersion));
  }
  if (forLoad && h.version < 1) {
    throw Error(
        QStringLiteral("The table file %1 is damaged: it carries no table version.").arg(Quoted(path)));
  }
}

class Connection {
 public:
  Connection(const QString& path, int flags) : path_(path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) {
      throw Error(QStringLiteral("Cannot open the table file %1: %2")
                      .arg(Quoted(path), raw ? LastError(raw) : QString::fromUtf8(sqlite3_errstr(rc))));
    }
    sqlite3_extended_result_codes(raw, 1);
  }

  sqlite3* get() const { return db_.get(); }

  Statement Prepare(const QByteArray& sql) const {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.get(), sql.constData(), static_cast<int>(sql.size()), &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK) Fail(rc);
    return statement;
  }

  void Execute(const QByteArray& sql) const {
    const int rc = sqlite3_exec(db_.get(), sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
  }

  // Raises the error for a failed SQLite call, in words for the user where the cause is known.
  [[noreturn]] void Fail(int rc) const {
    switch (rc & 0xff) {
      case SQLITE_NOTADB:
        throw Error(QStringLiteral("The file %1 is not a Feedwell table file (it is not an SQLite database).")
                        .arg(Quoted(path_)));
      case SQLITE_CORRUPT:
        throw Error(QStringLiteral("The table file %1 is damaged (%2). Restore it from a backup, or move it "
                                   "aside to start a new table.")
                        .arg(Quoted(path_), LastError(db_.get())));
      default:
        throw Error(
            QStringLiteral("The table file %1 cannot be used: %2").arg(Quoted(path_), LastError(db_.get())));
    }
  }

 private:
  QString path_;
  Database db_;
};

int UserVersion(const Connection& db) {
  const Statement pragma = db.Prepare("PRAGMA user_version");
  const int rc = sqlite3_step(pragma.get());
  if (rc != SQLITE_ROW) db.Fail(rc);
  return sqlite3_column_int(pragma.get(), 0);
}

QString ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

void BindText(const Connection& db, sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                          SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    db.Fail(sqlite3_errcode(db.get()));
  }
}

void BindInteger(const Connection& db, sqlite3_stmt* statement, int index, qint64 value) {
  if (sqlite3_bind_int64(statement, index, value) != SQLITE_OK) db.Fail(sqlite3_errcode(db.get()));
}

void BindReal(const Connection& db, sqlite3_stmt* statement, int index, double value) {
  if (sqlite3_bind_double(statement, index, value) != SQLITE_OK) db.Fail(sqlite3_errcode(db.get()));
}

// Writes the whole table into a fresh database file at `path` in one transaction.
void WriteFreshTable(const QString& path, const QVector<MessageRecord>& records) {
  const Connection db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The file is thrown away if anything fails, so it needs no journal of its own.
  db.Execute("PRAGMA journal_mode=OFF");
  db.Execute("PRAGMA synchronous=FULL");
  db.Execute("BEGIN");
  db.Execute(CreateTableSql());
  db.Execute(QByteArray("PRAGMA application_id=") + QByteArray::number(kApplicationId));
  db.Execute(QByteArray("PRAGMA user_version=") + QByteArray::number(kSchemaVersion));
  const Statement insert = db.Prepare(InsertSql());
  sqlite3_stmt* s = insert.get();
  for (const MessageRecord& r : records) {
    BindInteger(db, s, 1, r.RecId);
    BindText(db, s, 2, r.SourceName);
    BindInteger(db, s, 3, r.InIndex);
    BindReal(db, s, 4, r.SentON);
    BindReal(db, s, 5, r.ReceivedDate);
    BindText(db, s, 6, r.Subject);
    BindReal(db, s, 7, r.UpdateDate);
    BindText(db, s, 8, r.MsgContent);
    BindText(db, s, 9, r.FromEmail);
    BindText(db, s, 10, r.EntryID);
    BindText(db, s, 11, r.MessageID);
    BindText(db, s, 12, r.FeedID);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) db.Fail(rc);
    sqlite3_reset(s);
  }
  db.Execute("COMMIT");
}

// Flushes the written file to the disk so that the rename is not undone by a power cut.
void SyncFile(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw Error(SystemErrorText(error));
  }
  if (::close(fd) != 0) throw Error(SystemErrorText(errno));
}

QString SaveError(const QString& path, const QString& reason) {
  return QStringLiteral("Cannot save the table file %1: %2").arg(Quoted(path), reason);
}

}  // namespace

QVector<MessageRecord> LoadMessageTableFile(const QString& path) {
  const Header header = InspectHeader(path);
  switch (header.state) {
    case Header::State::Missing:
      throw Error(QStringLiteral("The table file %1 does not exist.").arg(Quoted(path)));
    case Header::State::Empty:
      throw Error(QStringLiteral("The table file %1 is empty (0 bytes) and holds no table. Move it aside to "
                                 "start a new table.")
                      .arg(Quoted(path)));
    case Header::State::Database:
      break;
  }
  CheckIdentity(header, path, /*forLoad=*/true);
  if (header.cutShort) {
    throw Error(QStringLiteral("The table file %1 is damaged: it has been cut short (%2 bytes). Restore it "
                               "from a backup, or move it aside to start a new table.")
                    .arg(Quoted(path))
                    .arg(header.size));
  }
  const Connection db(path, SQLITE_OPEN_READONLY);
  // A save replaces the file by a rename and never locks it, but an older Feedwell or a person's
  // sqlite3 shell may hold a lock for a moment.
  sqlite3_busy_timeout(db.get(), 5000);

  QVector<MessageRecord> records;
  // The version as the open database holds it: the file may have been replaced since its header
  // was read.
  const int version = UserVersion(db);
  const Statement select = db.Prepare(SelectSql(version));
  sqlite3_stmt* s = select.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    MessageRecord r;
    r.RecId = sqlite3_column_int(s, 0);
    r.SourceName = ColumnText(s, 1);
    r.InIndex = sqlite3_column_int(s, 2);
    r.SentON = sqlite3_column_double(s, 3);
    r.ReceivedDate = sqlite3_column_double(s, 4);
    r.Subject = ColumnText(s, 5);
    r.UpdateDate = sqlite3_column_double(s, 6);
    r.MsgContent = ColumnText(s, 7);
    r.FromEmail = ColumnText(s, 8);
    r.EntryID = ColumnText(s, 9);
    if (version >= 2) {
      r.MessageID = ColumnText(s, 10);
      r.FeedID = ColumnText(s, 11);
    }
    records.append(std::move(r));
  }
  if (rc != SQLITE_DONE) db.Fail(rc);
  return records;
}

// The table is written to a fresh database beside the file, in one transaction, and renamed over
// the file only once complete: a crash at any point leaves either the previous table or the new one.
void SaveMessageTableFile(const QString& path, const QVector<MessageRecord>& records) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QFileInfo(folder).isDir()) throw Error(SaveError(path, QStringLiteral("its folder does not exist.")));
  const HomeLock lock(folder);
  // Never overwrite what is not ours, nor a table that a newer version wrote. A damaged table of
  // ours is replaced: its records come from the mail folders and the next scan collects them again.
  try {
    CheckIdentity(InspectHeader(path), path, /*forLoad=*/false);
  } catch (const Error& error) {
    throw Error(error.message() + QStringLiteral(" The table was not saved and the file is unchanged."));
  }

  // A unique name, so that two processes never write one temporary file. Under the home lock no
  // other save runs, so any older temporary file is what a killed save left behind.
  RemoveStaleTemporaries(path);
  const QString temporary = QStringLiteral("%1/.%2.tmp-%3")
                                .arg(folder, QFileInfo(path).fileName())
                                .arg(QRandomGenerator::global()->generate64(), 0, 36);
  const QByteArray temporaryName = QFile::encodeName(temporary);
  const QByteArray targetName = QFile::encodeName(path);
  if (InspectPath(path) == PathKind::SymbolicLink) {
    throw Error(SaveError(path, QStringLiteral("it is a symbolic link, and Feedwell never writes through a "
                                               "link. Remove the link.")));
  }
  try {
    WriteFreshTable(temporary, records);
    // The table holds mail: the new file keeps the access rights the user gave the old one.
    struct stat old {};
    if (::stat(targetName.constData(), &old) == 0 &&
        ::chmod(temporaryName.constData(), old.st_mode & 07777) != 0)
      throw Error(SystemErrorText(errno));
    SyncFile(temporaryName);
    if (std::rename(temporaryName.constData(), targetName.constData()) != 0)
      throw Error(SystemErrorText(errno));
  } catch (const Error& error) {
    ::unlink(temporaryName.constData());
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir()) throw Error(SaveError(path, QStringLiteral("its folder does not exist.")));
    if (!folderInfo.isWritable())
      throw Error(SaveError(path, QStringLiteral("its folder cannot be written to.")));
    throw Error(SaveError(path, error.message()));
  }
  try {
    SyncDirectory(folder);
  } catch (const Error& error) {
    throw Error(SaveError(path, error.message()));
  }
}

}  // namespace feedwell
