#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "mailstore/imap/FetchData.h"

// What the IMAP store remembers between runs, per account, so that a scan that finds nothing new
// costs almost nothing: each mailbox's UIDVALIDITY, UIDNEXT and message count, its newest messages
// in order, and what was read of them. Messages never change under one UIDVALIDITY, so what was
// read stays true; the order stays true while UIDNEXT and the count stay the same.
namespace feedwell::mailstore::imap {

struct CachedMessage {
  std::optional<qint64> internalDate;  // ms since the epoch
  bool hasHeader = false;              // the fields below are known
  std::optional<qint64> sentOn;        // the Date header, ms since the epoch; none when missing
  QString subject;
  QString sender;
  QString messageId;                 // without angle brackets; empty when there is none
  std::optional<TextPart> textPart;  // from BODYSTRUCTURE; none: no text part
  bool hasBody = false;
  QString htmlBody;
};

struct MailboxCache {
  quint32 uidValidity = 0;
  quint32 uidNext = 0;  // 0: unknown, so the order below cannot be trusted next time
  quint32 count = 0;
  std::vector<quint32> newest;  // UIDs newest first (by INTERNALDATE): the first newest.size() messages
  bool newestComplete = false;  // `newest` holds every message
  std::map<quint32, CachedMessage> messages;
};

struct AccountCache {
  std::map<QByteArray, MailboxCache> mailboxes;  // by raw mailbox name
};

// The cache file of an account in `cacheDir`; empty when there is no cache folder.
QString ImapCachePath(const QString& cacheDir, const QString& accountUrl);
// Reads a cache file; a missing, foreign or damaged one gives an empty cache.
AccountCache LoadImapCache(const QString& path, const QString& accountUrl);
// Writes the cache file atomically, readable by the user alone (it holds message text). Answers
// false when it could not; the cache only saves work, so callers go on.
bool SaveImapCache(const QString& path, const QString& accountUrl, const AccountCache& cache);

}  // namespace feedwell::mailstore::imap
