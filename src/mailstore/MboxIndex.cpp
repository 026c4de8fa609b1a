/*
 * Caches per-file message counts in a JSON index so that a later scan can skip counting or count
 * less. CountMessages returns the stored count when size, modification time, device and inode all
 * match. When the file has only grown and its last indexed message still stands at lastStart with
 * the same entry id, it counts from that message on and adds countBefore; otherwise it counts from
 * 0. Each result is written back through Store. Store, Find and Forget reload the whole index from
 * disk first, and Save rewrites it with the entries of files that still exist, up to kMostEntries.
 * Failures to read or write the index are ignored.
 */
#include "mailstore/MboxIndex.h"

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/FileSystem.h"

namespace feedwell::mailstore::mbox {
namespace {

constexpr int kIndexVersion = 1;
constexpr qint64 kLargestIndexFile = 16LL * 1024 * 1024;
constexpr size_t kMostEntries = 10000;

qint64 ModifiedNs(const struct stat& info) {
  // The modification time in nanoseconds: 5 s and 7 ns give 5000000007.
  return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// JSON numbers are doubles: 64-bit values go as text.
QJsonValue Number(qint64 value) {
  return QString::number(value);
}
qint64 NumberOf(const QJsonObject& object, const char* key) {
  // A missing or non-numeric value reads as 0.
  return object.value(QLatin1String(key)).toString().toLongLong();
}

// count is the number of visible messages, last is the final span whether hidden or not, and
// countBefore is the number of visible messages before that span.
struct Counted {
  qint64 count = 0;
  std::optional<MessageSpan> last;
  qint64 countBefore = 0;
};

// Counts the messages from `from` (a message start, or 0) to the end of the file.
Counted CountFrom(const MboxFile& file, qint64 from) {
  Counted counted;
  ForwardCursor cursor(file, from);
  while (const std::optional<MessageSpan> span = cursor.Next()) {
    // countBefore is taken before the last span is counted. With three visible messages it ends at
    // 2 while count is 3, so a later run that resumes at the third message's start counts that
    // message again and gets the right total.
    counted.countBefore = counted.count;
    counted.last = *span;
    // Counting uses the cheap summary, and hidden messages are not counted.
    if (!cursor.Summary(*span, false).hidden) ++counted.count;
  }
  return counted;
}

// Whether the entry still describes the start of the file: the same file, not shorter, and its last
// message where it was, with the same id.
bool StillHolds(const MboxFile& file, const IndexEntry& entry) {
  const struct stat& info = file.info();
  // The file must have the same device and inode (not replaced), be no shorter than when indexed,
  // and have lastStart inside it.
  if (entry.device != static_cast<quint64>(info.st_dev) || entry.inode != static_cast<quint64>(info.st_ino) ||
      file.size() < entry.size || entry.lastStart < 0 || entry.lastStart >= file.size())
    return false;
  const QByteArray head = file.Read(entry.lastStart, kLookahead);
  // lastStart must still begin a line: the byte before it is '\n'.
  if (entry.lastStart > 0 && file.Read(entry.lastStart - 1, 1) != "\n") return false;
  if (!StartsMessage(head.constData(), head.constData() + head.size())) return false;
  // The message there must still have the same entry id, recomputed from its header window.
  return EntryIdAt(file, entry.lastStart, file.size()) == entry.lastId;
}

}  // namespace

QByteArray EntryIdAt(const MboxFile& file, qint64 start, qint64 end) {
  return EntryIdOf(file.Summary({start, end}, true));
}

std::optional<IndexEntry> MboxIndex::Find(const QByteArray& filePath) {
  Load();
  const auto found = entries_.find(filePath);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void MboxIndex::Store(const QByteArray& filePath, const IndexEntry& entry) {
  // An empty path disables the index: Store and Forget do nothing, and Load leaves no entries.
  if (path_.isEmpty()) return;
  Load();
  entries_[filePath] = entry;
  Save();
}

void MboxIndex::Forget(const QByteArray& filePath) {
  if (path_.isEmpty()) return;
  Load();
  // Saves only when an entry was actually removed.
  if (entries_.erase(filePath) > 0) Save();
}

// Read afresh each time: another run on the home may have written it since.
void MboxIndex::Load() {
  // Clears first, so a missing, unreadable or outdated index leaves no stale entries.
  entries_.clear();
  if (path_.isEmpty() || InspectPath(path_) != PathKind::RegularFile) return;
  QJsonDocument document;
  try {
    document =
        QJsonDocument::fromJson(ReadRegularFile(path_, kLargestIndexFile, QStringLiteral("mbox index")));
  } catch (const Error&) {
    return;  // a shortcut that cannot be read is no shortcut
  }
  const QJsonObject root = document.object();
  // An index of another version is ignored, and the next Save writes the current format over it.
  if (root.value(QLatin1String("version")).toInt() != kIndexVersion) return;
  for (const QJsonValue& value : root.value(QLatin1String("files")).toArray()) {
    const QJsonObject object = value.toObject();
    IndexEntry entry;
    entry.device = static_cast<quint64>(NumberOf(object, "device"));
    entry.inode = static_cast<quint64>(NumberOf(object, "inode"));
    entry.size = NumberOf(object, "size");
    entry.modifiedNs = NumberOf(object, "modifiedNs");
    entry.lastStart = NumberOf(object, "lastStart");
    // Ids and paths are arbitrary bytes, so they are stored as base64 text in the JSON strings.
    entry.lastId = QByteArray::fromBase64(object.value(QLatin1String("lastId")).toString().toLatin1());
    entry.countBefore = NumberOf(object, "countBefore");
    entry.count = NumberOf(object, "count");
    const QByteArray path = QByteArray::fromBase64(object.value(QLatin1String("path")).toString().toLatin1());
    // An entry without a path is dropped.
    if (!path.isEmpty()) entries_[path] = entry;
  }
}

void MboxIndex::Save() {
  QJsonArray files;
  size_t kept = 0;
  for (const auto& [path, entry] : entries_) {
    struct stat info {};
    // The key is passed to stat as the file's path.
    if (::stat(path.constData(), &info) != 0) continue;  // the file is gone: so is its entry
    // Entries past kMostEntries are not written.
    if (++kept > kMostEntries) break;
    QJsonObject object;
    object.insert(QLatin1String("path"), QString::fromLatin1(path.toBase64()));
    object.insert(QLatin1String("device"), Number(static_cast<qint64>(entry.device)));
    object.insert(QLatin1String("inode"), Number(static_cast<qint64>(entry.inode)));
    object.insert(QLatin1String("size"), Number(entry.size));
    object.insert(QLatin1String("modifiedNs"), Number(entry.modifiedNs));
    object.insert(QLatin1String("lastStart"), Number(entry.lastStart));
    object.insert(QLatin1String("lastId"), QString::fromLatin1(entry.lastId.toBase64()));
    object.insert(QLatin1String("countBefore"), Number(entry.countBefore));
    object.insert(QLatin1String("count"), Number(entry.count));
    files.append(object);
  }
  QJsonObject root;
  root.insert(QLatin1String("version"), kIndexVersion);
  root.insert(QLatin1String("files"), files);
  try {
    // A failed write leaves entries_ as it is in memory; the file keeps whatever it held.
    WriteFileAtomically(path_, QJsonDocument(root).toJson(QJsonDocument::Compact));
  } catch (const Error&) {
    // Only a shortcut was lost: the next scan reads the files in full.
  }
}

qint64 CountMessages(const MboxFile& file, MboxIndex* index) {
  const std::optional<IndexEntry> known = index ? index->Find(file.path()) : std::nullopt;
  const struct stat& info = file.info();
  // When all four match, the count is returned without reading the file.
  if (known && known->size == file.size() && known->modifiedNs == ModifiedNs(info) &&
      known->device == static_cast<quint64>(info.st_dev) && known->inode == static_cast<quint64>(info.st_ino))
    return known->count;

  qint64 before = 0;
  Counted counted;
  // The file only grew: counting resumes at the last indexed message, which is counted again, and
  // adds the messages before it.
  if (known && StillHolds(file, *known)) {
    before = known->countBefore;
    counted = CountFrom(file, known->lastStart);
  } else {
    counted = CountFrom(file, 0);
  }
  if (index) {
    IndexEntry entry;
    entry.device = static_cast<quint64>(info.st_dev);
    entry.inode = static_cast<quint64>(info.st_ino);
    entry.size = file.size();
    entry.modifiedNs = ModifiedNs(info);
    // With no message at all, lastStart, lastId and countBefore keep IndexEntry's defaults.
    if (counted.last) {
      entry.lastStart = counted.last->start;
      entry.lastId = EntryIdAt(file, counted.last->start, file.size());
      // If the stored countBefore is 40 and the resumed count has countBefore 4 and count 5, the
      // new entry holds countBefore 44 and count 45.
      entry.countBefore = before + counted.countBefore;
    }
    entry.count = before + counted.count;
    index->Store(file.path(), entry);
  }
  return before + counted.count;
}

}  // namespace feedwell::mailstore::mbox
