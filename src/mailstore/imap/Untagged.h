#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <set>
#include <vector>

#include "mailstore/imap/ImapConnection.h"

// Readers of the untagged answers the store asks for: LIST, STATUS, SEARCH and SORT, FETCH of
// UID and INTERNALDATE, and response codes with a number.
namespace feedwell::mailstore::imap {

// A mailbox as LIST shows it.
struct MailboxInfo {
  QByteArray raw;      // the name as the server spells it (modified UTF-7)
  char delimiter = 0;  // the hierarchy delimiter; 0 for a flat name
  bool selectable = true;
};

// "* LIST (flags) delimiter name"; INBOX in any case becomes "INBOX".
std::optional<MailboxInfo> ParseList(const Response& response);
// The same mailbox: names as sent, INBOX in any case.
bool SameMailbox(const QByteArray& a, const QByteArray& b);
// A mailbox name for people: modified UTF-7 decoded, else the bytes as they are.
QString DecodeMailboxName(const QByteArray& raw);

struct MailboxState {
  QByteArray raw;
  quint32 uidValidity = 0;
  quint32 uidNext = 0;
  std::optional<quint32> count;
};
// "* STATUS name (MESSAGES 2 UIDNEXT 7 UIDVALIDITY 1)".
std::optional<MailboxState> ParseStatus(const Response& response);

// A response code's number ("[UIDVALIDITY 3857529045]"); 0 when there is none.
quint32 CodeNumber(const Response& response);

// The numbers of SEARCH or SORT answers (`name`), in the order sent, each once.
std::vector<quint32> Numbers(const Reply& reply, const char* name);

struct Dated {
  quint64 seq;
  quint32 uid;
  qint64 date;  // INTERNALDATE, ms since the epoch
};
// UID and INTERNALDATE from FETCH answers. With sequence numbers first…last (lastSeq > 0), answers
// outside them are left out and those inside are noted in `seqs`, so that a server whose message
// count was wrong is caught before anything relies on it. Answers without a valid UID or date are
// left out.
std::vector<Dated> ReadDates(const Reply& reply, quint64 firstSeq, quint64 lastSeq, std::set<quint64>* seqs);

}  // namespace feedwell::mailstore::imap
