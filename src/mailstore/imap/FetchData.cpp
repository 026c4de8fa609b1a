/*
 * Reads the parts of FETCH replies that the store needs. It lists a reply's items by name, parses
 * INTERNALDATE strictly and walks BODYSTRUCTURE depth first to find the text part to show. It also
 * writes dates for SEARCH and packs UID lists into sequence sets. FetchItems keeps pointers into
 * the Response it was built from, so that Response must outlive it.
 */
#include "mailstore/imap/FetchData.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace feedwell::mailstore::imap {
namespace {

constexpr int kDeepestPart = 64;  // as the local store: deeper parts are not searched for text

const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Reads exactly `count` decimal digits. On a range or digit error it sets *ok to false and never
// sets it back to true, so one flag can collect errors over several calls. For example, ("17-Jul",
// 0, 2) gives 17.
int Digits(const QByteArray& text, qsizetype from, qsizetype count, bool* ok) {
  int value = 0;
  if (from < 0 || from + count > text.size()) {
    *ok = false;
    return 0;
  }
  for (qsizetype i = from; i < from + count; ++i) {
    const char c = text.at(i);
    if (c < '0' || c > '9') {
      *ok = false;
      return 0;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// There is one search for each subtype; once `found` is set, the rest of the tree is skipped.
struct PartSearch {
  const char* subtype;
  std::optional<TextPart> found;
};

// Null past the end, so a short list reads as missing fields instead of failing.
const Value* At(const Value& list, size_t index) {
  return index < list.items.size() ? &list.items[index] : nullptr;
}

// Empty when the value is missing or Text() gives none for it.
QByteArray Lower(const Value* value) {
  if (!value) return {};
  std::optional<QByteArray> text = value->Text();
  return text ? text->toLower() : QByteArray();
}

// The parameters alternate key and value. The first key that matches, in any letter case, wins,
// and a key left without a value is ignored.
QByteArray Parameter(const Value* params, const char* name) {
  if (!params || !params->IsList()) return {};
  for (size_t i = 0; i + 1 < params->items.size(); i += 2) {
    std::optional<QByteArray> key = params->items[i].Text();
    if (key && key->compare(name, Qt::CaseInsensitive) == 0)
      return params->items[i + 1].Text().value_or(QByteArray());
  }
  return {};
}

void Search(const Value& body, const QByteArray& section, int depth, PartSearch& search) {
  if (search.found || depth > kDeepestPart || !body.IsList() || body.items.empty()) return;
  // In a multipart, the child lists come first and are numbered from 1; the first non-list item
  // (the subtype) ends them. For example, the second part inside the first part gets section
  // "1.2".
  if (body.items.front().IsList()) {  // multipart: the parts, then the subtype
    int number = 0;
    for (const Value& part : body.items) {
      if (!part.IsList()) break;
      ++number;
      const QByteArray child =
          section.isEmpty() ? QByteArray::number(number) : section + '.' + QByteArray::number(number);
      Search(part, child, depth + 1, search);
      if (search.found) return;
    }
    return;
  }
  // A message/rfc822 part is not "text", so it stops here and the message attached inside it is
  // never searched.
  if (Lower(At(body, 0)) != "text" || Lower(At(body, 1)) != search.subtype) return;
  // Extension data follows the lines count: MD5, then the disposition.
  const Value* disposition = At(body, 9);
  if (disposition && disposition->IsList() && !disposition->items.empty() &&
      Lower(&disposition->items.front()) == "attachment")
    return;
  TextPart part;
  // A single-part message gives an empty section, which FETCH addresses as part "1".
  part.section = section.isEmpty() ? QByteArray("1") : section;
  part.subtype = search.subtype;
  part.charset = Parameter(At(body, 2), "charset");
  part.encoding = Lower(At(body, 5));
  const Value* size = At(body, 6);
  // A missing or non-numeric size becomes 0.
  part.size = size && size->Number() ? static_cast<qint64>(*size->Number()) : 0;
  search.found = part;
}

}  // namespace

// Reads name/value pairs from the first list. It stops at the first name that is not an atom,
// keeping the pairs read before it; a trailing name without a value is ignored.
FetchItems::FetchItems(const Response& response) {
  if (response.data.empty() || !response.data.front().IsList()) return;
  const std::vector<Value>& list = response.data.front().items;
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    if (list[i].type != Value::Type::Atom) return;
    // Names are upper-cased once here, so lookups must pass upper-case names.
    items_.emplace_back(list[i].bytes.toUpper(), &list[i + 1]);
  }
}

// Linear search: with duplicate names, the first one wins.
const Value* FetchItems::Find(const QByteArray& name) const {
  for (const auto& [key, value] : items_) {
    if (key == name) return value;
  }
  return nullptr;
}

const Value* FetchItems::FindPrefix(const QByteArray& prefix) const {
  for (const auto& [key, value] : items_) {
    if (key.startsWith(prefix)) return value;
  }
  return nullptr;
}

std::optional<quint32> FetchItems::Uid() const {
  const Value* uid = Find("UID");
  if (!uid) return std::nullopt;
  const std::optional<quint64> number = uid->Number();
  // UID 0 and values above 32 bits are not valid UIDs and give none.
  if (!number || *number == 0 || *number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<quint32>(*number);
}

// Trace for "17-Jul-1996 02:44:25 -0700": dash = 2 and y = 7. The year is at 7–10, the blank at
// 11, the hours at 12 and the colons at 14 and 17. The zone sign is at 21, the zone digits at
// 22–25, and the total length is 26 = y + 19.
std::optional<qint64> ParseInternalDate(const QByteArray& raw) {
  // dd-Mon-yyyy hh:mm:ss +zzzz, with a one-digit day padded by a blank or not.
  const QByteArray text = raw.trimmed();
  const qsizetype dash = text.indexOf('-');
  bool ok = true;
  // A day of one or two digits; a leading blank is removed by trimmed() above.
  if (dash < 1 || dash > 2) return std::nullopt;
  const int day = Digits(text, 0, dash, &ok);
  const QByteArray month = text.mid(dash + 1, 3).toUpper();
  int monthNumber = 0;
  for (int i = 0; i < 12; ++i) {
    // The month was upper-cased, so "jul" matches too.
    if (month == kMonths[i]) monthNumber = i + 1;
  }
  const qsizetype y = dash + 5;
  if (text.mid(dash + 4, 1) != "-") return std::nullopt;
  const int year = Digits(text, y, 4, &ok);
  if (text.mid(y + 4, 1) != " " || text.mid(y + 7, 1) != ":" || text.mid(y + 10, 1) != ":" ||
      text.mid(y + 13, 1) != " ")
    return std::nullopt;
  const int hour = Digits(text, y + 5, 2, &ok);
  const int minute = Digits(text, y + 8, 2, &ok);
  const int second = Digits(text, y + 11, 2, &ok);
  const char sign = text.size() > y + 14 ? text.at(y + 14) : 0;
  const int zoneHours = Digits(text, y + 15, 2, &ok);
  const int zoneMinutes = Digits(text, y + 17, 2, &ok);
  // The exact length check rejects trailing text and a zone of the wrong width.
  if (!ok || monthNumber == 0 || (sign != '+' && sign != '-') || text.size() != y + 19) return std::nullopt;
  const QDate date(year, monthNumber, day);
  const QTime time(hour, minute, second);
  // QDate rejects days the month does not have, such as 31-Feb.
  if (!date.isValid() || !time.isValid() || zoneHours > 23 || zoneMinutes > 59) return std::nullopt;
  // The offset is in seconds east of UTC: -0700 gives -25200.
  const int offset = (sign == '-' ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
  return QDateTime(date, time, QTimeZone(offset)).toMSecsSinceEpoch();
}

// The day is not padded. For example, 1 February 1994 gives "1-Feb-1994".
QByteArray SearchDate(const QDate& date) {
  return QByteArray::number(date.day()) + '-' + QByteArray(kMonths[date.month() - 1]).left(1) +
         QByteArray(kMonths[date.month() - 1]).mid(1).toLower() + '-' + QByteArray::number(date.year());
}

std::optional<TextPart> ChooseTextPart(const Value& bodyStructure) {
  if (!bodyStructure.IsList())
    throw ProtocolError(QStringLiteral("the server sent a BODYSTRUCTURE that is not a list"));
  // The whole tree is searched for html before plain, so an html part anywhere beats a plain part
  // that comes earlier.
  for (const char* subtype : {"html", "plain"}) {
    PartSearch search{subtype, std::nullopt};
    Search(bodyStructure, QByteArray(), 0, search);
    if (search.found) return search.found;
  }
  return std::nullopt;
}

// Sorts and removes duplicates itself, so any order works. For example, {9, 1, 2, 3, 4, 7, 10, 2}
// gives "1:4,7,9:10"; no numbers give an empty set.
QByteArray SequenceSet(std::vector<quint32> numbers) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  QByteArray set;
  for (size_t i = 0; i < numbers.size();) {
    size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!set.isEmpty()) set += ',';
    set += QByteArray::number(numbers[i]);
    if (j > i) set += ':' + QByteArray::number(numbers[j]);
    i = j + 1;
  }
  return set;
}

}  // namespace feedwell::mailstore::imap
