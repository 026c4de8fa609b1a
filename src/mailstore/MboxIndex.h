#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

#include "mailstore/MboxFile.h"

// What a scan learnt about each mbox file, so that the next one reads only what was appended. The
// index is a small file beside the message table; it is only ever a shortcut: any doubt about an
// entry (another file under the name, a file that shrank, a last message that moved or changed)
// makes the file be read again in full.
namespace feedwell::mailstore::mbox {

struct IndexEntry {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;
  qint64 lastStart = -1;   // where the last message starts; -1 when the file held none
  QByteArray lastId;       // its entry id
  qint64 countBefore = 0;  // the messages before it (expunged ones not counted)
  qint64 count = 0;        // the messages of the file
};

class MboxIndex {
 public:
  // An empty `path` keeps no index: every count reads its file in full.
  explicit MboxIndex(QString path) : path_(std::move(path)) {}

  // The entry of the mbox file at `filePath`, as the index file holds it now.
  std::optional<IndexEntry> Find(const QByteArray& filePath);
  // Records the entry and writes the index file. A failed write costs only time at the next scan,
  // so it is not an error of the scan.
  void Store(const QByteArray& filePath, const IndexEntry& entry);
  void Forget(const QByteArray& filePath);

 private:
  void Load();
  void Save();

  QString path_;
  std::map<QByteArray, IndexEntry> entries_;
};

// The number of messages in the file (expunged ones not counted), from the index where it vouches
// for the start of the file, reading the rest; the index is updated. `index` may be null.
qint64 CountMessages(const MboxFile& file, MboxIndex* index);

// The entry id of the message starting at `start`, read from the file.
QByteArray EntryIdAt(const MboxFile& file, qint64 start, qint64 end);

}  // namespace feedwell::mailstore::mbox
