#include "mailstore/MaildirLayout.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "common/Error.h"
#include "mailstore/FileNames.h"
#include "mailstore/MboxLayout.h"
#include "mailstore/ModifiedUtf7.h"
#include "mailstore/ThunderbirdProfile.h"

namespace feedwell::mailstore {
namespace {

constexpr int kDeepestSearch = 8;  // how far below a directory we look for mail or contacts

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

QByteArray Join(const QByteArray& directory, const QByteArray& name) {
  return directory.isEmpty() ? name : directory + '/' + name;
}

std::optional<DirectoryKey> KeyOf(const QByteArray& path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return DirectoryKey{info.st_dev, info.st_ino};
}

// A directory that vanished or is no directory is simply not there; any other failure is a folder
// we were kept from reading.
bool IsUnreadable(int error) {
  return error != ENOENT && error != ENOTDIR;
}

enum class Probe { NotAFolder, Folder, Unreadable };

// Whether `path` is a Maildir folder, by the one rule.
Probe ProbeMaildir(const QByteArray& path) {
  bool unreadable = false;
  for (const char* part : {"/cur", "/new"}) {
    struct stat info {};
    if (::stat((path + part).constData(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return Probe::Folder;
    } else if (IsUnreadable(errno)) {
      unreadable = true;
    }
  }
  return unreadable ? Probe::Unreadable : Probe::NotAFolder;
}

bool IsMaildirPart(const QByteArray& name) {
  return name == "cur" || name == "new" || name == "tmp";
}

// The entries, or none with `error` set.
std::optional<std::vector<DirectoryEntry>> TryReadDirectory(const QByteArray& path, int& error) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.constData()));
  if (!dir) {
    error = errno;
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      directory = ::fstatat(dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({name, directory});
  }
  return entries;
}

// Whether a directory is a folder in the nested layout: a Maildir, a contacts folder, or a directory
// with such folders below it. A directory on the way that cannot be read makes it Unreadable (unless
// a folder is found elsewhere below): what it holds is unknown, and the user must hear of it.
Probe ProbeNested(const QByteArray& path, std::vector<DirectoryKey>& seen, int depth) {
  const auto key = KeyOf(path);
  if (!key || depth > kDeepestSearch || std::find(seen.begin(), seen.end(), *key) != seen.end())
    return Probe::NotAFolder;
  const Probe maildir = ProbeMaildir(path);
  if (maildir != Probe::NotAFolder) return maildir;
  if (IsThunderbirdProfile(path)) return Probe::Folder;  // not every file of a profile is opened
  int error = 0;
  const auto entries = TryReadDirectory(path, error);
  if (!entries) return IsUnreadable(error) ? Probe::Unreadable : Probe::NotAFolder;
  for (const DirectoryEntry& entry : *entries) {
    if (!entry.directory && IsVCardFileName(entry.name)) return Probe::Folder;
    if (!entry.directory && IsMboxFolderFile(path, entry.name)) return Probe::Folder;
  }
  seen.push_back(*key);
  Probe found = Probe::NotAFolder;
  for (const DirectoryEntry& entry : *entries) {
    if (!entry.directory || entry.name.startsWith('.') || IsMaildirPart(entry.name)) continue;
    const Probe below = ProbeNested(path + '/' + entry.name, seen, depth + 1);
    if (below == Probe::Folder) return below;
    if (below == Probe::Unreadable) found = below;
  }
  return found;
}

QByteArray LastSegment(const QByteArray& relative) {
  return relative.mid(relative.lastIndexOf('/') + 1);
}

bool IsMaildirPlusPlus(const QByteArray& relative) {
  return LastSegment(relative).startsWith('.');
}

// The path above (empty at the top).
QByteArray Parent(const QByteArray& relative) {
  const qsizetype slash = relative.lastIndexOf('/');
  return slash < 0 ? QByteArray() : relative.left(slash);
}

// A Maildir++ root holds every folder of the store as one flat directory, and each folder's children
// are found in it by name prefix. Listing it once per folder would make building a tree of n folders
// cost n × n; a listing is kept sorted and reused for as long as the directory is unchanged (same
// inode and modification time).
struct CachedListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  std::vector<DirectoryEntry> sorted;
};

bool SameDirectory(const CachedListing& cached, const struct stat& info) {
  return cached.device == info.st_dev && cached.inode == info.st_ino &&
         cached.modified.tv_sec == info.st_mtim.tv_sec && cached.modified.tv_nsec == info.st_mtim.tv_nsec;
}

const std::vector<DirectoryEntry>& SortedListing(const QByteArray& path) {
  static std::map<QByteArray, CachedListing> cache;
  struct stat info {};
  if (::stat(path.constData(), &info) == 0) {
    const auto found = cache.find(path);
    if (found != cache.end() && SameDirectory(found->second, info)) return found->second.sorted;
  }
  CachedListing listing{info.st_dev, info.st_ino, info.st_mtim, ReadDirectory(path)};
  std::sort(listing.sorted.begin(), listing.sorted.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  if (cache.size() >= 16) cache.clear();  // a few stores at most; keep memory bounded
  return (cache[path] = std::move(listing)).sorted;
}

// The entries whose names start with `prefix`, from the sorted listing.
std::vector<DirectoryEntry> EntriesWithPrefix(const QByteArray& path, const QByteArray& prefix) {
  const std::vector<DirectoryEntry>& sorted = SortedListing(path);
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), prefix,
                       [](const DirectoryEntry& entry, const QByteArray& key) { return entry.name < key; });
  std::vector<DirectoryEntry> matches;
  for (; it != sorted.end() && it->name.startsWith(prefix); ++it) matches.push_back(*it);
  return matches;
}

void AddMaildirPlusPlusChildren(const FolderLocation& folder, std::vector<FolderLocation>& children) {
  // ".A" lists ".A.x" from the directory holding ".A"; the root and nested folders list ".x" from
  // their own directory.
  const bool plusPlus = IsMaildirPlusPlus(folder.relative);
  const QByteArray baseRelative = plusPlus ? Parent(folder.relative) : folder.relative;
  const QByteArray base = Join(folder.root, baseRelative);
  const QByteArray prefix = plusPlus ? LastSegment(folder.relative) + '.' : QByteArray(".");
  std::vector<QByteArray> seen;
  for (const DirectoryEntry& entry : EntriesWithPrefix(base, prefix)) {
    if (!entry.directory || entry.name.size() == prefix.size()) continue;
    const QByteArray rest = entry.name.mid(prefix.size());
    const QByteArray first = rest.left(rest.indexOf('.') < 0 ? rest.size() : rest.indexOf('.'));
    if (first.isEmpty() || std::find(seen.begin(), seen.end(), first) != seen.end()) continue;
    if (ProbeMaildir(base + '/' + entry.name) == Probe::NotAFolder) continue;
    seen.push_back(first);
    const QByteArray childDir = prefix + first;
    FolderLocation child = ChildFolder(folder, Join(baseRelative, childDir), first);
    child.implicit = ProbeMaildir(base + '/' + childDir) == Probe::NotAFolder;
    children.push_back(std::move(child));
  }
}

// The nested-layout children of the directory folder `folder`, whose directory has `key` and
// `entries`.
void AddNestedChildren(const FolderLocation& folder, DirectoryKey key,
                       const std::vector<DirectoryEntry>& entries, std::vector<FolderLocation>& children) {
  const QByteArray dir = folder.Path();
  std::vector<DirectoryKey> ancestors = folder.ancestors;
  ancestors.push_back(key);
  for (const DirectoryEntry& entry : entries) {
    if (!entry.directory || entry.name.startsWith('.') || IsMaildirPart(entry.name) ||
        IsMboxSubfolderDirectory(entry.name))
      continue;
    const QByteArray path = dir + '/' + entry.name;
    const auto childKey = KeyOf(path);
    if (!childKey || std::find(ancestors.begin(), ancestors.end(), *childKey) != ancestors.end()) continue;
    std::vector<DirectoryKey> seen = ancestors;
    if (ProbeNested(path, seen, 0) == Probe::NotAFolder) continue;
    FolderLocation child = ChildFolder(folder, Join(folder.relative, entry.name), entry.name);
    child.ancestors = ancestors;
    if (IsThunderbirdProfile(path)) child.kind = FolderKind::Profile;
    children.push_back(std::move(child));
  }
}

// Every subfolder that could be listed; `error` holds why the rest could not be.
std::vector<FolderLocation> ListChildren(const FolderLocation& folder, QString& error) {
  std::vector<FolderLocation> children;
  try {
    switch (folder.kind) {
      case FolderKind::Directory: {
        AddMaildirPlusPlusChildren(folder, children);
        const auto key = KeyOf(folder.Path());
        if (folder.implicit || !key) break;
        // One reading of the directory serves both layouts that may be found in it.
        const std::vector<DirectoryEntry> entries = ReadDirectory(folder.Path());
        AddNestedChildren(folder, *key, entries, children);
        AddMboxChildren(folder, folder.Path(), *key, entries, MboxChildPrefix(folder, false), children);
        break;
      }
      case FolderKind::Mbox:
        AddMboxChildren(folder, folder.Path() + ".sbd", MboxChildPrefix(folder, true), children);
        break;
      case FolderKind::Profile:
        AddProfileChildren(folder, children);
        break;
      case FolderKind::VCardFile:
      case FolderKind::AddressBook:
        break;
    }
  } catch (const Error& e) {
    error = e.message();
  }
  std::sort(children.begin(), children.end(), [](const FolderLocation& a, const FolderLocation& b) {
    const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a.entryId < b.entryId;
  });
  return children;
}

// True when `relative` is `candidate` or lies below it.
bool Contains(const QByteArray& candidate, const QByteArray& relative) {
  if (relative == candidate || relative.startsWith(candidate + '/') ||
      relative.startsWith(candidate + ".sbd/"))
    return true;
  return IsMaildirPlusPlus(candidate) && relative.startsWith(candidate + '.');
}

}  // namespace

QByteArray FolderLocation::Path() const {
  if (relative.isEmpty()) return root;
  return (rootIsFile ? root + ".sbd" : root) + '/' + relative;
}

QString FolderLocation::DisplayDirectory() const {
  return DisplayFileName(Directory());
}

QString UnreadableFolderMessage(const QByteArray& path, int error) {
  return QStringLiteral("The folder %1 cannot be read: %2")
      .arg(DisplayFileName(path), QString::fromLocal8Bit(std::strerror(error)));
}

std::vector<DirectoryEntry> ReadDirectory(const QByteArray& path) {
  int error = 0;
  auto entries = TryReadDirectory(path, error);
  if (!entries) throw Error(UnreadableFolderMessage(path, error));
  return std::move(*entries);
}

QString FolderDisplayName(const QByteArray& onDisk) {
  const QString decoded = DecodeModifiedUtf7(onDisk);
  return decoded.isNull() || decoded.isEmpty() ? DisplayFileName(onDisk) : decoded;
}

FolderLocation ChildFolder(const FolderLocation& parent, const QByteArray& relative,
                           const QByteArray& nameOnDisk) {
  FolderLocation child;
  child.root = parent.root;
  child.rootIsFile = parent.rootIsFile;
  child.relative = relative;
  child.entryId = FileNameId(relative);
  child.name = FolderDisplayName(nameOnDisk);
  child.ancestors = parent.ancestors;
  return child;
}

bool HoldsFolders(const QByteArray& directory, const std::vector<DirectoryKey>& ancestors) {
  std::vector<DirectoryKey> seen = ancestors;
  return ProbeNested(directory, seen, 0) != Probe::NotAFolder;
}

bool IsVCardFileName(const QByteArray& name) {
  if (name.startsWith('.')) return false;
  const QByteArray lower = name.toLower();
  return lower.endsWith(".vcf") || lower.endsWith(".vcard");
}

bool IsMaildirFolder(const QString& path) {
  return ProbeMaildir(QFile::encodeName(path)) == Probe::Folder;
}

FolderLocation RootFolder(const QString& root) {
  FolderLocation folder;
  folder.root = QFile::encodeName(root);
  folder.entryId = QStringLiteral(".");
  const QString clean = QDir::cleanPath(root);
  folder.name = QFileInfo(clean).fileName();
  if (folder.name.isEmpty()) folder.name = clean;
  struct stat info {};
  if (::stat(folder.root.constData(), &info) != 0) return folder;  // listing it says why
  if (S_ISREG(info.st_mode)) {
    if (IsVCardFileName(QFile::encodeName(folder.name))) {
      folder.kind = FolderKind::VCardFile;
      folder.name = folder.name.section(u'.', 0, -2);  // "Contacts.vcf" is the folder "Contacts"
    } else {
      folder.kind = FolderKind::Mbox;
      folder.rootIsFile = true;
    }
  } else if (S_ISDIR(info.st_mode) && IsThunderbirdProfile(folder.root)) {
    folder.kind = FolderKind::Profile;
  }
  return folder;
}

bool IsStoreFile(const QString& path) {
  const QFileInfo info(path);
  const QByteArray name = QFile::encodeName(info.fileName());
  if (!info.isFile()) return false;
  return IsVCardFileName(name) || IsMboxFolderFile(QFile::encodeName(info.absolutePath()), name);
}

std::vector<FolderLocation> ListSubfolders(const FolderLocation& folder) {
  QString error;
  std::vector<FolderLocation> children = ListChildren(folder, error);
  if (!error.isEmpty()) throw Error(error);
  return children;
}

std::optional<FolderLocation> ResolveFolder(const QString& root, const QString& entryId) {
  FolderLocation folder = RootFolder(root);
  struct stat info {};
  if (::stat(folder.root.constData(), &info) != 0) return std::nullopt;
  if (entryId == u'.') return folder;
  const std::optional<QByteArray> relative = FileNameOfId(entryId);
  if (!relative) return std::nullopt;
  for (const QByteArray& segment : relative->split('/')) {
    if (segment.isEmpty() || segment == "." || segment == ".." || segment.contains('\0')) return std::nullopt;
  }
  // Walk down through the listed folders, so that exactly what Folders() shows can be opened.
  for (qsizetype step = 0; step <= relative->size(); ++step) {
    QString error;
    std::optional<FolderLocation> next;
    for (FolderLocation& child : ListChildren(folder, error)) {
      if (Contains(child.relative, *relative)) {
        next = std::move(child);
        break;
      }
    }
    if (!next) {
      if (!error.isEmpty()) throw Error(error);
      return std::nullopt;
    }
    if (next->relative == *relative) return next;
    folder = std::move(*next);
  }
  return std::nullopt;
}

bool IsBookkeepingFile(const QByteArray& name) {
  static const char* const kPrefixes[] = {"dovecot",     "courierimap",   "maildirfolder",
                                          "maildirsize", "subscriptions", "."};
  for (const char* prefix : kPrefixes) {
    if (name.startsWith(prefix)) return true;
  }
  return false;
}

}  // namespace feedwell::mailstore
