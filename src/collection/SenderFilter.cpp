/*
 * Decides whether a sender address passes. The address must be usable as a file name, no entry
 * named address + ".bmp" (compared case-folded) may exist in the exclude folder, and such a .bmp
 * file must exist in the contacts folder. Each folder is listed only on first need and then
 * cached, so later changes to it are not seen by this filter. ThumbnailNamesOf wraps one filter in
 * a shared lookup that turns read failures into empty answers.
 */
#include "collection/SenderFilter.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/Error.h"

namespace feedwell {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

Error UnreadableFolder(const QString& dir, int error) {
  return Error(QStringLiteral("The folder %1 cannot be read (%2), so the senders it holds back or lets "
                              "through cannot be checked; nothing was published.")
                   .arg(dir, QString::fromLocal8Bit(std::strerror(error))));
}

// A regular file, or a link to one.
bool IsFileEntry(int dirFd, const dirent& entry) {
  // DT_REG settles the case without a system call. Links, and file systems reporting DT_UNKNOWN,
  // need fstatat, which follows the link, so a link to a regular file counts.
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(dirFd, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool IsFileNameSafeAddress(const QString& address) {
  if (address == u"." || address == u"..") return false;
  if (address.compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0) return false;
  for (const QChar c : address) {
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

SenderFilter::SenderFilter(const Home& home)
    : contactsDir_(home.ContactsDir()), excludeDir_(home.ExcludeDir()) {}

bool SenderFilter::Accepts(const QString& address) {
  // Checked first, so an unsafe address never causes a folder to be read.
  if (!IsFileNameSafeAddress(address)) return false;
  return !IsExcluded(address) && HasThumbnail(address);
}

bool SenderFilter::IsExcluded(const QString& address) {
  // Only a marker's existence counts, so any kind of entry holds its sender back.
  if (!excluded_) excluded_ = ListBitmaps(excludeDir_, Entries::Any);
  return excluded_->byFoldedName.contains(Key(address));
}

bool SenderFilter::HasThumbnail(const QString& address) {
  return !ThumbnailFileName(address).isEmpty();
}

QString SenderFilter::ThumbnailFileName(const QString& address) {
  if (!IsFileNameSafeAddress(address)) return QString();
  if (!thumbnails_) thumbnails_ = ListBitmaps(contactsDir_, Entries::FilesOnly);
  const QString asSpelled = address + QStringLiteral(".bmp");
  // An exact spelling wins over a case-folded match. A missing key makes value() give an empty
  // string, which HasThumbnail reads as no thumbnail.
  if (thumbnails_->names.contains(asSpelled)) return asSpelled;
  return thumbnails_->byFoldedName.value(Key(address));
}

// Hidden files too: the empty address names ".bmp". Only a missing folder reads as empty.
SenderFilter::Listing SenderFilter::ListBitmaps(const QString& dir, Entries entries) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(QFile::encodeName(dir).constData()));
  if (!handle) {
    // A missing exclude folder excludes no one; a missing contacts folder gives no thumbnails, so
    // every sender is rejected.
    if (errno == ENOENT) return {};
    throw UnreadableFolder(dir, errno);
  }
  Listing listing;
  const int fd = ::dirfd(handle.get());
  for (;;) {
    // readdir returns null both at the end and on error, so errno must start at 0 to tell the two
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (!entry) {
      if (errno != 0) throw UnreadableFolder(dir, errno);
      break;
    }
    const QString name = QFile::decodeName(entry->d_name);
    if (!name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive)) continue;
    if (entries == Entries::FilesOnly && !IsFileEntry(fd, *entry)) continue;
    listing.names.insert(name);
    // Of names that differ only in letter case, the same one wins whatever order the folder lists.
    QString& kept = listing.byFoldedName[name.toCaseFolded()];
    // With "ab.bmp" and "AB.bmp" both present, the key "ab.bmp" keeps "AB.bmp", since 'A' sorts
    // before 'a'.
    if (kept.isEmpty() || name < kept) kept = name;
  }
  return listing;
}

QString SenderFilter::Key(const QString& address) {
  return (address + QStringLiteral(".bmp")).toCaseFolded();
}

ThumbnailNames ThumbnailNamesOf(const Home& home) {
  struct Lookup {
    SenderFilter filter;
    bool unreadable = false;
  };
  // Copies of the returned function share one filter, its cached listings and the failure flag.
  auto lookup = std::make_shared<Lookup>(Lookup{SenderFilter(home)});
  return [lookup](const QString& address) {
    // After one failure, every later call answers empty without reading the folder again.
    if (lookup->unreadable) return QString();
    try {
      return lookup->filter.ThumbnailFileName(address);
    } catch (const Error&) {
      // A picture the browser cannot load either way is no reason to withhold the page.
      lookup->unreadable = true;
      return QString();
    }
  };
}

}  // namespace feedwell
