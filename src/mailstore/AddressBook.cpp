// Reading a database that Thunderbird may have open, without disturbing it:
// - Thunderbird keeps its address books in WAL mode. A reader taking part in the WAL protocol needs
//   the -shm file and creates it (and -wal) when missing: it would write into the profile.
// - When neither a -wal nor a -journal file exists, nothing is pending and the database file is the
//   whole truth: it is read with `immutable=1`, with no lock and no side file. Should a writer start
//   meanwhile (a -wal or -journal appears, or the file changes), the read is done again as below.
// - When a -wal file exists, Thunderbird runs (or stopped without merging it): the latest cards may be
//   only in the -wal, so the database is opened read-only as a WAL reader, which never blocks the
//   writer, and read in one transaction, one consistent snapshot.
// - A database that another program holds exclusively stays busy past a short wait: an error naming
//   the file, as for a damaged one. Nothing is ever written, copied or merged.
#include "mailstore/AddressBook.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>
#include <map>
#include <memory>

#include "common/Error.h"
#include "mailstore/FileNames.h"
#include "mailstore/RegularFile.h"

namespace feedwell::mailstore {
namespace {

constexpr int kBusyWaitMs = 2000;
constexpr int kLargestValue = 16 * 1024 * 1024;

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Why SQLite failed, in words the user can act on.
class SqliteFailure : public Error {
 public:
  SqliteFailure(int code, const QString& message) : Error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

[[noreturn]] void Fail(sqlite3* db, int code) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw SqliteFailure(primary, QStringLiteral("is locked by another program; try again when that program "
                                                "has finished with it"));
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
    throw SqliteFailure(primary,
                        QStringLiteral("is damaged: %1").arg(QString::fromUtf8(sqlite3_errstr(code))));
  throw SqliteFailure(primary, QStringLiteral("cannot be read: %1")
                                   .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code))));
}

struct FileState {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

FileState StateOf(const QByteArray& path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool Same(const FileState& a, const FileState& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool NothingPending(const QByteArray& path) {
  return !StateOf(path + "-wal").exists && !StateOf(path + "-journal").exists;
}

Database Open(const QByteArray& path, bool immutable) {
  const QByteArray uri = "file:" + QUrl::toPercentEncoding(QString::fromLocal8Bit(path), "/") +
                         (immutable ? "?immutable=1" : "?mode=ro");
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  Database db(raw);
  if (code != SQLITE_OK) Fail(db.get(), code);
  sqlite3_busy_timeout(db.get(), kBusyWaitMs);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

void Execute(sqlite3* db, const char* sql) {
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) Fail(db, code);
}

struct CardValues {
  QByteArray vCard;
  QString displayName, firstName, lastName, primaryEmail, secondEmail, photoName;
};

// Every card's values, in the order the cards were first written.
std::vector<CardValues> ReadCards(sqlite3* db) {
  Execute(db, "BEGIN");  // one snapshot, however long the read
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db,
                                "SELECT card, name, value FROM properties WHERE name IN ('_vCard', "
                                "'DisplayName', 'FirstName', 'LastName', 'PrimaryEmail', 'SecondEmail', "
                                "'PhotoName') ORDER BY rowid",
                                -1, &raw, nullptr);
  Statement statement(raw);
  if (code != SQLITE_OK) {
    if ((code & 0xff) == SQLITE_ERROR)
      throw SqliteFailure(code, QStringLiteral("is not a Thunderbird address book (it has no table of card "
                                               "properties)"));
    Fail(db, code);
  }
  std::vector<CardValues> cards;
  std::map<QByteArray, size_t> indexOf;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const auto text = [&](int column) {
      const int length = std::min(sqlite3_column_bytes(statement.get(), column), kLargestValue);
      return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), column)), length);
    };
    const QByteArray card = text(0);
    const auto [at, added] = indexOf.emplace(card, cards.size());
    if (added) cards.emplace_back();
    CardValues& values = cards[at->second];
    const QByteArray name = text(1);
    const QByteArray value = text(2);
    if (name == "_vCard") values.vCard = value;
    if (name == "DisplayName") values.displayName = QString::fromUtf8(value);
    if (name == "FirstName") values.firstName = QString::fromUtf8(value);
    if (name == "LastName") values.lastName = QString::fromUtf8(value);
    if (name == "PrimaryEmail") values.primaryEmail = QString::fromUtf8(value).trimmed();
    if (name == "SecondEmail") values.secondEmail = QString::fromUtf8(value).trimmed();
    if (name == "PhotoName") values.photoName = QString::fromUtf8(value);
  }
  if (code != SQLITE_DONE) Fail(db, code);
  statement.reset();
  Execute(db, "COMMIT");
  return cards;
}

// The photo file `name` in `photosDirectory`, read only when it is a plain file right there.
QByteArray ReadPhoto(const QByteArray& photosDirectory, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') ||
      name.contains(QChar(0)))
    return {};
  const FileHandle directory(
      ::open(photosDirectory.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) return {};
  OpenedFile file{FileHandle(::openat(directory.get(), name.toUtf8().constData(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
                  {}};
  if (file.handle.get() < 0 || ::fstat(file.handle.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode))
    return {};
  try {
    return ReadWholeFile(file, photosDirectory + '/' + name.toUtf8(), QStringLiteral("the photo"),
                         kLargestPhotoFile);
  } catch (const Error&) {
    return {};
  }
}

VCard CardOf(const CardValues& values, const QByteArray& photosDirectory) {
  VCard card;
  if (!values.vCard.isEmpty()) {
    std::vector<VCard> parsed = ReadVCards(values.vCard);
    if (!parsed.empty()) card = std::move(parsed.front());
  }
  if (card.name.isEmpty()) {
    card.name = !values.displayName.trimmed().isEmpty()
                    ? values.displayName.trimmed()
                    : QStringList{values.firstName.trimmed(), values.lastName.trimmed()}.join(u' ').trimmed();
  }
  if (card.emails.isEmpty()) {
    for (const QString& email : {values.primaryEmail, values.secondEmail}) {
      if (!email.isEmpty()) card.emails.append(email);
    }
  }
  if (QByteArray photo = ReadPhoto(photosDirectory, values.photoName); !photo.isEmpty())
    card.photo = std::move(photo);
  return card;
}

std::vector<VCard> ReadWith(const QByteArray& databasePath, const QByteArray& photosDirectory,
                            bool immutable) {
  const Database db = Open(databasePath, immutable);
  std::vector<VCard> cards;
  for (const CardValues& values : ReadCards(db.get())) cards.push_back(CardOf(values, photosDirectory));
  return cards;
}

}  // namespace

std::vector<VCard> ReadAddressBook(const QByteArray& databasePath, const QByteArray& photosDirectory) {
  const QString what = QStringLiteral("the address book %1").arg(DisplayFileName(databasePath));
  try {
    // Refuse a FIFO or device before SQLite opens it (SQLite would block on a FIFO).
    (void)OpenRegularFile(databasePath, QStringLiteral("the address book"));
    if (NothingPending(databasePath)) {
      const FileState before = StateOf(databasePath);
      const auto unchanged = [&] {
        return NothingPending(databasePath) && Same(before, StateOf(databasePath));
      };
      try {
        std::vector<VCard> cards = ReadWith(databasePath, photosDirectory, true);
        if (unchanged()) return cards;
      } catch (const SqliteFailure&) {
        if (unchanged()) throw;  // else a writer came in mid-read: read again as a WAL reader
      }
    }
    return ReadWith(databasePath, photosDirectory, false);
  } catch (const SqliteFailure& failure) {
    throw Error(QStringLiteral("%1 %2").arg(what, failure.message()));
  }
}

}  // namespace feedwell::mailstore
