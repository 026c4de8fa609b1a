#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace feedwell {

// What the contacts runs made, kept beside the table: for each thumbnail file in Data/contacts/,
// the digest of the card it was cut from, a digest of the file as written and the folder the card
// came from. A later run keeps a thumbnail whose card has not changed without drawing it again, and
// removes only thumbnails that it made itself, that nobody changed since, and whose card left the
// folder; a picture the user placed there is never touched.
class ThumbnailIndex {
 public:
  struct Entry {
    QByteArray card;  // CardDigest of the contact
    QByteArray file;  // SHA-256 of the thumbnail file as written
    QString folder;   // the contacts folder (FolderKey) the card was read from
    QString name;     // the contact's name, as the feeds show the sender
    bool operator==(const Entry&) const = default;
  };

  // Reads the index; a missing file is an empty index. A damaged one is an empty index too (the
  // next run draws every card again and writes a fresh one); `damaged` says so to the caller.
  static ThumbnailIndex Load(const QString& path, bool* damaged = nullptr);

  // Writes the index atomically when it changed since it was loaded; otherwise writes nothing.
  void SaveIfChanged(const QString& path);

  const Entry* Find(const QString& fileName) const;
  void Set(const QString& fileName, const Entry& entry);
  void Remove(const QString& fileName);
  QStringList FileNames() const { return entries_.keys(); }

  static QString FolderKey(const QString& storeId, const QString& entryId);
  static QByteArray FileDigest(const QByteArray& bytes);

 private:
  QHash<QString, Entry> entries_;
  bool changed_ = false;
};

}  // namespace feedwell
