#include "collection/FeedIds.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

#include "collection/ThumbnailIndex.h"
#include "page/FeedId.h"

namespace feedwell {

// A feed id must never change for the same message, while the table grows, is trimmed, or is
// deleted and filled again from the store; so it is made only from what the store gives for the
// message, fixed when a scan first meets the message, and never computed again.
//
// The id is the mid: URI of the Message-ID. Two messages can share a Message-ID: a second copy of a
// list mail, one message in two folders, or a sender who reuses another message's id to replace it
// in the readers. Only the first takes the mid: URI; every later one, and every message without a
// usable Message-ID, takes the tag: URI of its place in the store (store, folder and entry
// identifiers), which no other message has. "First" is not the order of the scan, which reads the
// newest message first: the records met by one scan are taken oldest first (received time, then
// sent time, then entry identifier), and any id already held in the table counts as earlier still.
// So a message that arrives later never takes an id already published, and a table rebuilt from the
// store in one scan gives every message the id it got when the messages came one scan at a time.
// One case stays open: when the first copy has gone from the store, or lies beyond the scan's limit,
// a rebuilt table gives the mid: URI to a later copy.
void AssignFeedIds(MessageTable& table, QVector<PendingFeedId> pending) {
  // The order's keys side by side, so that the sort does not hop through the table's records.
  struct Place {
    DateTime received;
    DateTime sent;
    QString entryId;
    qsizetype at;  // in `pending`
  };
  std::vector<Place> order;
  order.reserve(size_t(pending.size()));
  for (qsizetype i = 0; i < pending.size(); ++i) {
    const MessageRecord& r = table.Record(pending[i].index);
    order.push_back({r.ReceivedDate, r.SentON, r.EntryID, i});
  }
  std::stable_sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    if (a.received != b.received) return a.received < b.received;
    if (a.sent != b.sent) return a.sent < b.sent;
    return a.entryId < b.entryId;
  });
  QSet<QString> held;
  held.reserve(table.RecordCount());
  for (const MessageRecord& record : table.Records()) {
    if (!record.FeedID.isEmpty()) held.insert(record.FeedID);
  }
  for (const Place& place : order) {
    const PendingFeedId& p = pending[place.at];
    if (!table.Record(p.index).FeedID.isEmpty()) continue;  // met twice in one scan
    const QString mid = MidUri(p.messageId);
    const QString id = !mid.isEmpty() && !held.contains(mid) ? mid : p.tag;
    held.insert(id);
    table.SetFeedFields(p.index, p.messageId, id);
  }
}

FeedOptions FeedOptionsOf(const Configuration& config) {
  FeedOptions options;
  options.baseUrl = config.BaseUrl;
  const bool named = !config.FolderName.isEmpty() && config.FolderName != u"---";
  options.title = named ? QStringLiteral("Feedwell: ") + config.FolderName : QStringLiteral("Feedwell");
  options.id = FeedTagUri(config.FolderToScanStoreID, config.FolderToScanEntryID);
  return options;
}

FeedOptions FeedOptionsOf(const Configuration& config, const Home& home) {
  FeedOptions options = FeedOptionsOf(config);
  options.senderName = ContactNamesOf(home);
  return options;
}

std::function<QString(const QString& address)> ContactNamesOf(const Home& home) {
  QHash<QString, QString> names;
  const ThumbnailIndex index = ThumbnailIndex::Load(home.ThumbnailIndexFileName());
  const QString suffix = QStringLiteral(".bmp");
  for (const QString& fileName : index.FileNames()) {
    const QString name = index.Find(fileName)->name;
    if (!name.isEmpty() && fileName.endsWith(suffix))
      names.insert(fileName.chopped(suffix.size()).toCaseFolded(), name);
  }
  return [names](const QString& address) { return names.value(address.toCaseFolded()); };
}

}  // namespace feedwell
