#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "common/Home.h"
#include "page/PageGenerator.h"

namespace feedwell {

// True when `address` can stand inside a file name of Data/contacts/ or Data/Exclude/ without
// naming anything else: no '/', '\', NUL or other control character, and not "." or "..". "tmp"
// (in any letter case) is refused too: older versions left their working file Data/contacts/tmp.bmp
// behind, and it must never pass for a thumbnail.
bool IsFileNameSafeAddress(const QString& address);

// The mail scan's sender filter: a sender is accepted when a thumbnail Data/contacts/<address>.bmp
// exists and no exclusion marker Data/Exclude/<address>.bmp does. Names match without regard to
// letter case, as on the file system the thumbnails were first made for. Each folder is listed once,
// at the first question that needs it, so a scan costs two directory listings however many messages
// it reads. A missing folder counts as empty; one that exists but cannot be listed (no permission,
// not a folder) raises Error, so that senders the filter cannot check are never published.
class SenderFilter {
 public:
  explicit SenderFilter(const Home& home);

  bool Accepts(const QString& address);
  bool IsExcluded(const QString& address);
  bool HasThumbnail(const QString& address);
  // The name of the address's thumbnail file as it stands in Data/contacts, which may differ from
  // the address in letter case ("Avi@Example.com.bmp" for "avi@example.com"); empty when there is
  // none. Where names differ only in case, the one spelled as the address wins.
  QString ThumbnailFileName(const QString& address);

 private:
  // The .bmp files of one folder: every name as it stands, and each by its case-folded form.
  struct Listing {
    QSet<QString> names;
    QHash<QString, QString> byFoldedName;
  };
  enum class Entries { FilesOnly, Any };
  static Listing ListBitmaps(const QString& dir, Entries entries);
  static QString Key(const QString& address);

  QString contactsDir_;
  QString excludeDir_;
  std::optional<Listing> thumbnails_;
  std::optional<Listing> excluded_;
};

// The page generator's lookup of thumbnail file names (SenderFilter::ThumbnailFileName), listing
// Data/contacts at its first question. When the folder cannot be listed it names no file, so the
// page refers to each thumbnail in the sender's spelling.
ThumbnailNames ThumbnailNamesOf(const Home& home);

}  // namespace feedwell
