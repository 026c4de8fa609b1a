/*
 * Keeps the thumbnail index as a JSON file with a format number and one object per thumbnail file
 * name, holding hex digests, folder and name. Load, then Set/Remove, then SaveIfChanged: only a
 * real change marks the index, so a run that changes nothing leaves the file alone.
 */
#include "collection/ThumbnailIndex.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/Error.h"
#include "common/FileSystem.h"

namespace feedwell {
namespace {

constexpr int kFormat = 1;
// Some hundred bytes an entry: room for far more contacts than any address book holds.
constexpr qint64 kMaxIndexSize = 64 * 1024 * 1024;

}  // namespace

ThumbnailIndex ThumbnailIndex::Load(const QString& path, bool* damaged) {
  ThumbnailIndex index;
  if (damaged) *damaged = false;
  // A missing file is an empty index that is not marked changed, so nothing is written unless
  // entries are added.
  if (InspectPath(path) == PathKind::Missing) return index;
  QJsonParseError error{};
  QJsonDocument document;
  try {
    document = QJsonDocument::fromJson(
        ReadRegularFile(path, kMaxIndexSize, QStringLiteral("thumbnail index")), &error);
  } catch (const Error&) {
    // An unreadable file (too large, not a regular file, failed read) is handled like unparsable
    // JSON.
    error.error = QJsonParseError::IllegalValue;
  }
  const QJsonObject root = document.object();
  // A wrong or absent format number counts as damage too, since toInt gives 0 for a missing value.
  if (error.error != QJsonParseError::NoError || root.value(QStringLiteral("format")).toInt() != kFormat) {
    if (damaged) *damaged = true;
    index.changed_ = true;  // replaced by a good one at the end of the run
    return index;
  }
  const QJsonObject thumbnails = root.value(QStringLiteral("thumbnails")).toObject();
  for (auto it = thumbnails.begin(); it != thumbnails.end(); ++it) {
    const QJsonObject value = it.value().toObject();
    Entry entry;
    // A field that is absent or not a string decodes to an empty array or string.
    entry.card = QByteArray::fromHex(value.value(QStringLiteral("card")).toString().toLatin1());
    entry.file = QByteArray::fromHex(value.value(QStringLiteral("file")).toString().toLatin1());
    entry.folder = value.value(QStringLiteral("folder")).toString();
    entry.name = value.value(QStringLiteral("name")).toString();
    index.entries_.insert(it.key(), entry);
  }
  return index;
}

void ThumbnailIndex::SaveIfChanged(const QString& path) {
  if (!changed_) return;
  QJsonObject thumbnails;
  for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
    thumbnails.insert(it.key(), QJsonObject{{QStringLiteral("card"), QString::fromLatin1(it->card.toHex())},
                                            {QStringLiteral("file"), QString::fromLatin1(it->file.toHex())},
                                            {QStringLiteral("folder"), it->folder},
                                            {QStringLiteral("name"), it->name}});
  }
  const QJsonObject root{{QStringLiteral("format"), kFormat}, {QStringLiteral("thumbnails"), thumbnails}};
  WriteFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
  changed_ = false;
}

const ThumbnailIndex::Entry* ThumbnailIndex::Find(const QString& fileName) const {
  const auto found = entries_.constFind(fileName);
  return found == entries_.constEnd() ? nullptr : &found.value();
}

void ThumbnailIndex::Set(const QString& fileName, const Entry& entry) {
  const auto found = entries_.constFind(fileName);
  // Setting an equal entry leaves changed_ alone, so redrawing the same card causes no write.
  if (found != entries_.constEnd() && found.value() == entry) return;
  entries_.insert(fileName, entry);
  changed_ = true;
}

void ThumbnailIndex::Remove(const QString& fileName) {
  // Removing an absent name changes nothing.
  if (entries_.remove(fileName) > 0) changed_ = true;
}

QString ThumbnailIndex::FolderKey(const QString& storeId, const QString& entryId) {
  // The unit-separator character keeps ("a", "bc") apart from ("ab", "c") as long as neither part
  // contains it.
  return storeId + u'\x1f' + entryId;
}

QByteArray ThumbnailIndex::FileDigest(const QByteArray& bytes) {
  // The raw 32-byte digest; the file stores it as hex.
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace feedwell
