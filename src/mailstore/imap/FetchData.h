#pragma once

#include <QByteArray>
#include <QDate>
#include <optional>
#include <utility>
#include <vector>

#include "mailstore/imap/ResponseParser.h"

// Reading what FETCH answers: item lists in any order and letter case, INTERNALDATE as servers
// write it, and the BODYSTRUCTURE part the store shows.
namespace feedwell::mailstore::imap {

// One FETCH response's items by name. Names are compared in upper case; a malformed list gives no
// items, so the message is treated as not sent.
class FetchItems {
 public:
  explicit FetchItems(const Response& response);
  // The item called exactly `name` (upper case), e.g. "UID", "BODY[1.2]".
  const Value* Find(const QByteArray& name) const;
  // The first item whose name starts with `prefix` (upper case), e.g. "BODY[HEADER.FIELDS".
  const Value* FindPrefix(const QByteArray& prefix) const;
  std::optional<quint32> Uid() const;

 private:
  std::vector<std::pair<QByteArray, const Value*>> items_;
};

// An INTERNALDATE ("17-Jul-1996 02:44:25 -0700", the day possibly padded with a blank) as
// milliseconds since the epoch; none when it does not parse.
std::optional<qint64> ParseInternalDate(const QByteArray& text);
// A date as SEARCH takes it: "1-Feb-1994".
QByteArray SearchDate(const QDate& date);

// The text part of a message as BODYSTRUCTURE describes it.
struct TextPart {
  QByteArray section;   // "1", "2.1", …
  QByteArray subtype;   // "html" or "plain"
  QByteArray charset;   // as the part names it, may be empty
  QByteArray encoding;  // Content-Transfer-Encoding, lower case
  qint64 size = 0;      // octets as the server counts them (encoded)
};

// The part the store shows, as the local store picks it: the first text/html part that is not an
// attachment, depth first, else the first such text/plain part; attached messages are not
// entered. None when there is neither. Raises ProtocolError on a structure that is not one.
std::optional<TextPart> ChooseTextPart(const Value& bodyStructure);

// Compresses sorted, distinct numbers into an IMAP sequence set ("1:4,7,9:10").
QByteArray SequenceSet(std::vector<quint32> numbers);

}  // namespace feedwell::mailstore::imap
