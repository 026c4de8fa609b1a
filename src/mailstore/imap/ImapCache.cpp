/*
 * Stores an account's IMAP cache as one binary QDataStream file. The file holds a header of magic,
 * format, account URL and mailbox count, then each mailbox's state, its newest-first UIDs and its
 * cached messages. Loading gives an empty cache on any mismatch or read error, and saving replaces
 * the file as a whole with owner-only access. Writer and reader must keep the same field order.
 */
#include "mailstore/imap/ImapCache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Error.h"
#include "common/FileSystem.h"

namespace feedwell::mailstore::imap {
namespace {

constexpr quint32 kMagic = 0x46574943;        // "FWIC"
constexpr quint32 kFormat = 2;                // 2: with the Message-ID
constexpr quint32 kMostEntries = 10'000'000;  // a count above this means a damaged file

// The value is written even when absent (as 0), so every record has a fixed layout.
void WriteOptional(QDataStream& out, const std::optional<qint64>& value) {
  out << static_cast<bool>(value) << value.value_or(0);
}

std::optional<qint64> ReadOptional(QDataStream& in) {
  bool has = false;
  qint64 value = 0;
  in >> has >> value;
  return has ? std::optional<qint64>(value) : std::nullopt;
}

// This order must match ReadMessage field for field.
void WriteMessage(QDataStream& out, const CachedMessage& m) {
  WriteOptional(out, m.internalDate);
  out << m.hasHeader;
  WriteOptional(out, m.sentOn);
  out << m.subject << m.sender << m.messageId << static_cast<bool>(m.textPart);
  if (m.textPart) {
    out << m.textPart->section << m.textPart->subtype << m.textPart->charset << m.textPart->encoding
        << m.textPart->size;
  }
  out << m.hasBody << m.htmlBody;
}

CachedMessage ReadMessage(QDataStream& in) {
  CachedMessage m;
  m.internalDate = ReadOptional(in);
  in >> m.hasHeader;
  m.sentOn = ReadOptional(in);
  bool hasPart = false;
  in >> m.subject >> m.sender >> m.messageId >> hasPart;
  if (hasPart) {
    TextPart part;
    in >> part.section >> part.subtype >> part.charset >> part.encoding >> part.size;
    m.textPart = part;
  }
  in >> m.hasBody >> m.htmlBody;
  return m;
}

}  // namespace

QString ImapCachePath(const QString& cacheDir, const QString& accountUrl) {
  // An empty cache directory gives an empty path, which turns both loading and saving off.
  if (cacheDir.isEmpty()) return {};
  const QByteArray digest = QCryptographicHash::hash(accountUrl.toUtf8(), QCryptographicHash::Sha256).toHex();
  // The file name comes from the first 24 hex digits of the SHA-256 of the canonical URL, so each
  // canonical URL always maps to the same file.
  return QDir(cacheDir).filePath(QStringLiteral("imap-%1.cache").arg(QString::fromLatin1(digest.left(24))));
}

AccountCache LoadImapCache(const QString& path, const QString& accountUrl) {
  AccountCache cache;
  // A missing file, or no path at all, gives an empty cache.
  if (path.isEmpty() || InspectPath(path) == PathKind::Missing) return cache;
  // A cache is a convenience: one that cannot be read, or is not a file, is started afresh.
  constexpr qint64 kLargestCache = 1024LL * 1024 * 1024;
  QByteArray bytes;
  try {
    bytes = ReadRegularFile(path, kLargestCache, QStringLiteral("IMAP cache"));
  } catch (const Error&) {
    return cache;
  }
  QDataStream in(bytes);
  // Both sides fix the stream version so the encoding stays the same.
  in.setVersion(QDataStream::Qt_6_4);
  quint32 magic = 0;
  quint32 format = 0;
  QString url;
  quint32 mailboxes = 0;
  in >> magic >> format >> url >> mailboxes;
  // The URL stored inside the file must equal this account's, so a file that belongs to another
  // account is ignored.
  if (magic != kMagic || format != kFormat || url != accountUrl || mailboxes > kMostEntries) return {};
  for (quint32 i = 0; i < mailboxes && in.status() == QDataStream::Ok; ++i) {
    QByteArray name;
    MailboxCache box;
    quint32 newest = 0;
    in >> name >> box.uidValidity >> box.uidNext >> box.count >> box.newestComplete >> newest;
    // A count that is too large stops the read before a long loop over damaged data.
    if (newest > kMostEntries) return {};
    for (quint32 j = 0; j < newest && in.status() == QDataStream::Ok; ++j) {
      quint32 uid = 0;
      in >> uid;
      box.newest.push_back(uid);
    }
    quint32 messages = 0;
    in >> messages;
    if (messages > kMostEntries) return {};
    for (quint32 j = 0; j < messages && in.status() == QDataStream::Ok; ++j) {
      quint32 uid = 0;
      in >> uid;
      // A UID that appears twice keeps its last entry.
      box.messages[uid] = ReadMessage(in);
    }
    cache.mailboxes[name] = std::move(box);
  }
  // Any read error throws away the whole cache, not just the damaged mailbox.
  if (in.status() != QDataStream::Ok) return {};
  return cache;
}

// Reports failure by returning false instead of throwing.
bool SaveImapCache(const QString& path, const QString& accountUrl, const AccountCache& cache) {
  if (path.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  // The mailbox count is written as 32 bits, matching the reader.
  out << kMagic << kFormat << accountUrl << static_cast<quint32>(cache.mailboxes.size());
  for (const auto& [name, box] : cache.mailboxes) {
    out << name << box.uidValidity << box.uidNext << box.count << box.newestComplete
        << static_cast<quint32>(box.newest.size());
    for (quint32 uid : box.newest) out << uid;
    out << static_cast<quint32>(box.messages.size());
    for (const auto& [uid, message] : box.messages) {
      out << uid;
      WriteMessage(out, message);
    }
  }
  // A failure to encode the data leaves the existing file untouched.
  if (out.status() != QDataStream::Ok) return false;
  // It holds mail: readable by the user alone, from the first byte written.
  try {
    WriteFileAtomically(path, bytes, FileAccess::OwnerOnly);
  } catch (const Error&) {
    return false;
  }
  return true;
}

}  // namespace feedwell::mailstore::imap
