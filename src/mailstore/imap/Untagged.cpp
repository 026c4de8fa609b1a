/*
 * Turns the untagged responses of a Reply into plain values: mailboxes from LIST, counters from
 * STATUS, numbers from SEARCH or SORT, and UID/date pairs from FETCH. Each reader skips a response
 * of another kind or shape instead of raising, answering nullopt or 0, or leaving the item out.
 * Numbers above 32 bits are dropped the same way. Mailbox names stay as raw bytes for comparison,
 * and DecodeMailboxName makes them readable.
 */
#include "mailstore/imap/Untagged.h"

#include <set>

#include "mailstore/Charset.h"
#include "mailstore/ModifiedUtf7.h"
#include "mailstore/imap/FetchData.h"

namespace feedwell::mailstore::imap {

QString DecodeMailboxName(const QByteArray& raw) {
  const QString decoded = DecodeModifiedUtf7(raw);
  // A null result from DecodeModifiedUtf7 means the bytes were not valid modified UTF-7. They then
  // go through DecodeCharset with an empty charset.
  return decoded.isNull() ? DecodeCharset(raw, QByteArray()) : decoded;
}

std::optional<MailboxInfo> ParseList(const Response& response) {
  if (response.kind != Response::Kind::Untagged || response.name != "LIST" || response.data.size() < 3)
    return std::nullopt;
  const Value& flags = response.data[0];
  const std::optional<QByteArray> name = response.data[2].Text();
  if (!flags.IsList() || !name || name->isEmpty()) return std::nullopt;
  MailboxInfo info;
  // INBOX is case-insensitive, so "inbox" or "Inbox" become "INBOX" and later byte comparisons
  // match. Other names keep their case.
  info.raw = name->compare("INBOX", Qt::CaseInsensitive) == 0 ? QByteArray("INBOX") : *name;
  const std::optional<QByteArray> delimiter = response.data[1].Text();
  // A NIL delimiter, or one longer than one byte, gives 0, the flat-name value.
  info.delimiter = delimiter && delimiter->size() == 1 ? delimiter->at(0) : 0;
  for (const Value& flag : flags.items) {
    // Either flag makes the mailbox unselectable; other flags are ignored.
    if (flag.Is("\\Noselect") || flag.Is("\\NonExistent")) info.selectable = false;
  }
  return info;
}

bool SameMailbox(const QByteArray& a, const QByteArray& b) {
  if (a.compare("INBOX", Qt::CaseInsensitive) == 0) return b.compare("INBOX", Qt::CaseInsensitive) == 0;
  return a == b;
}

std::optional<MailboxState> ParseStatus(const Response& response) {
  if (response.kind != Response::Kind::Untagged || response.name != "STATUS" || response.data.size() < 2 ||
      !response.data[1].IsList())
    return std::nullopt;
  std::optional<QByteArray> name = response.data[0].Text();
  if (!name) return std::nullopt;
  MailboxState state;
  state.raw = *name;
  const std::vector<Value>& items = response.data[1].items;
  // Items are read as name/value pairs, and an odd trailing item is ignored. For example,
  // (MESSAGES 2 UIDNEXT 7) gives count 2 and uidNext 7. A pair with an unknown name or a
  // non-numeric value changes nothing.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    const std::optional<quint64> number = items[i + 1].Number();
    if (!number || *number > 0xFFFFFFFFu) continue;
    const auto value = static_cast<quint32>(*number);
    if (items[i].Is("MESSAGES")) state.count = value;
    if (items[i].Is("UIDNEXT")) state.uidNext = value;
    if (items[i].Is("UIDVALIDITY")) state.uidValidity = value;
  }
  return state;
}

quint32 CodeNumber(const Response& response) {
  bool ok = false;
  const quint64 value = response.codeData.trimmed().toULongLong(&ok);
  // " 3857529045" trims and parses. Text that is not a number, or 5000000000, gives 0, the same as
  // no number.
  return ok && value <= 0xFFFFFFFFu ? static_cast<quint32>(value) : 0;
}

std::vector<quint32> Numbers(const Reply& reply, const char* name) {
  std::vector<quint32> numbers;
  std::set<quint32> seen;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != name) continue;
    for (const Value& value : response.data) {
      const std::optional<quint64> number = value.Number();
      // Zero is skipped along with non-numbers. The set keeps the first occurrence, so "SEARCH 4 2
      // 4" gives [4, 2].
      if (!number || *number == 0 || *number > 0xFFFFFFFFu) continue;
      if (seen.insert(static_cast<quint32>(*number)).second) numbers.push_back(static_cast<quint32>(*number));
    }
  }
  return numbers;
}

std::vector<Dated> ReadDates(const Reply& reply, quint64 firstSeq, quint64 lastSeq, std::set<quint64>* seqs) {
  std::vector<Dated> dated;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH" || !response.number) continue;
    const quint64 seq = *response.number;
    // lastSeq 0 turns the range off. With 5…10, sequence 11 is skipped and not noted in seqs.
    if (lastSeq && (seq < firstSeq || seq > lastSeq)) continue;
    // Noted before the UID and date checks, so seqs holds every in-range sequence even when its
    // answer is dropped.
    if (seqs) seqs->insert(seq);
    const FetchItems items(response);
    const std::optional<quint32> uid = items.Uid();
    const Value* date = items.Find("INTERNALDATE");
    // An INTERNALDATE that is not text, or that ParseInternalDate cannot read, leaves the answer
    // out.
    const std::optional<qint64> when = date && date->Text() ? ParseInternalDate(*date->Text()) : std::nullopt;
    if (uid && when) dated.push_back({seq, *uid, *when});
  }
  return dated;
}

}  // namespace feedwell::mailstore::imap
