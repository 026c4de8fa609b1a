/*
 * Keeps the collected records in a vector, a map from case-folded EntryID to row, and a current
 * index. Calls that replace or reorder the content (OpenIfClosed on a closed table, Trim, Reset,
 * and so LoadFromFile) are bracketed by aboutToReset and resetDone. Insert is bracketed by
 * aboutToInsert and inserted around a single append. Trim and Reset rebuild the map because rows
 * move; Insert updates it in place.
 */
#include "collection/MessageTable.h"

#include <algorithm>

#include "collection/MessageTableFile.h"

namespace feedwell {

MessageTable::MessageTable(QObject* parent) : QObject(parent) {}

void MessageTable::OpenIfClosed() {
  if (open_) return;
  emit aboutToReset();
  open_ = true;
  records_.clear();
  byEntryId_.clear();
  current_ = -1;
  emit resetDone();
}

void MessageTable::SetCurrentIndex(int index) {
  // Any out-of-range index, including every index on an empty table, clears the current record to
  // -1 rather than keeping the old one.
  current_ = (index >= 0 && index < RecordCount()) ? index : -1;
}

bool MessageTable::FindByEntryId(const QString& entryId) {
  const auto found = byEntryId_.constFind(Key(entryId));
  if (found == byEntryId_.constEnd()) return false;
  current_ = found.value();
  return true;
}

void MessageTable::SetFeedFields(int index, const QString& messageId, const QString& feedId) {
  MessageRecord& record = records_[index];
  record.MessageID = messageId;
  record.FeedID = feedId;
}

void MessageTable::Insert(const MessageRecord& record) {
  OpenIfClosed();
  const int row = RecordCount();
  emit aboutToInsert(row);
  records_.append(record);
  const QString key = Key(record.EntryID);
  // A repeated EntryID keeps pointing at its earlier row, the same first-wins rule RebuildIndex
  // applies.
  if (!byEntryId_.contains(key)) byEntryId_.insert(key, row);
  current_ = row;
  emit inserted(row);
}

void MessageTable::LoadFromFile(const QString& path) {
  Reset(LoadMessageTableFile(path));
}

void MessageTable::SaveToFile(const QString& path) const {
  if (!open_) return;
  SaveMessageTableFile(path, records_);
}

void MessageTable::Trim(int keep) {
  emit aboutToReset();
  std::stable_sort(records_.begin(), records_.end(), [](const MessageRecord& a, const MessageRecord& b) {
    return a.ReceivedDate < b.ReceivedDate;
  });
  // With 150 records and keep 100, the 50 oldest go. stable_sort keeps records with equal dates in
  // their previous order, so which of them survive is fixed.
  if (records_.size() > keep) records_.erase(records_.begin(), records_.end() - keep);
  RebuildIndex();
  // The current record becomes the oldest one kept.
  current_ = records_.isEmpty() ? -1 : 0;
  emit resetDone();
}

void MessageTable::Reset(QVector<MessageRecord> records) {
  emit aboutToReset();
  open_ = true;
  records_ = std::move(records);
  RebuildIndex();
  current_ = records_.isEmpty() ? -1 : 0;
  emit resetDone();
}

void MessageTable::RebuildIndex() {
  byEntryId_.clear();
  byEntryId_.reserve(records_.size());
  // The first record with an identifier wins, as a search from the start would find it.
  for (int i = RecordCount() - 1; i >= 0; --i) byEntryId_.insert(Key(records_[i].EntryID), i);
}

}  // namespace feedwell
