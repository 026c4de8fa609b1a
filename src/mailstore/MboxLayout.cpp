/*
 * Decides which entries of a directory are mbox folders and adds them as FolderLocation children.
 * A file counts when its name is not bookkeeping and its head looks like an mbox, or when it is
 * empty and has a ".msf" file or ".sbd" directory beside it. A "<name>.sbd" directory without a
 * matching mbox becomes an implicit folder only if some folder lies somewhere below it. Each child
 * carries the device and inode keys of the directories above it in its ancestors, so directories
 * reached again through links are not walked twice.
 */
#include "mailstore/MboxLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "mailstore/MboxFormat.h"
#include "mailstore/RegularFile.h"

namespace feedwell::mailstore {
namespace {

// Depth 0 is the ".sbd" directory itself, so at most nine levels are looked into.
constexpr int kDeepestSubfolders = 8;

// Files of a Thunderbird or mutt folder directory that are never mail.
bool IsNeverMbox(const QByteArray& name) {
  static const char* const kEndings[] = {
      ".msf",    ".dat", ".json", ".js",  ".sqlite", ".sqlite-wal", ".sqlite-shm", ".sqlite-journal",
      ".mozlz4", ".lz4", ".html", ".tmp", ".lock",   ".ini"};
  // Hidden names, bookkeeping and vCard files go first; endings are compared lower-cased, so
  // "Inbox.MSF" is excluded too.
  if (name.startsWith('.') || IsBookkeepingFile(name) || IsVCardFileName(name)) return true;
  const QByteArray lower = name.toLower();
  return std::any_of(std::begin(kEndings), std::end(kEndings),
                     [&](const char* ending) { return lower.endsWith(ending); });
}

bool Exists(const QByteArray& path, bool directory) {
  struct stat info {};
  // For a file, any entry that stat succeeds on counts, whatever its kind.
  return ::stat(path.constData(), &info) == 0 && (directory ? S_ISDIR(info.st_mode) : true);
}

std::optional<DirectoryKey> KeyOfDirectory(const QByteArray& path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return DirectoryKey{info.st_dev, info.st_ino};
}

// Whether a "<name>.sbd/" directory holds a folder, at any depth.
bool SubfoldersHoldFolders(const QByteArray& directory, std::vector<DirectoryKey>& seen, int depth) {
  const auto key = KeyOfDirectory(directory);
  // Gives up on a path that is not a directory, one too deep, or one already seen; seen starts as
  // the parent's ancestors, so a link back up the tree is not followed.
  if (!key || depth > kDeepestSubfolders || std::find(seen.begin(), seen.end(), *key) != seen.end())
    return false;
  seen.push_back(*key);
  std::vector<DirectoryEntry> entries;
  try {
    entries = ReadDirectory(directory);
  } catch (const Error&) {
    return true;  // what it holds is unknown: listed, so that reading it says why it cannot be read
  }
  for (const DirectoryEntry& entry : entries) {
    // Stops at the first folder found; each candidate file is opened to check its head.
    if (!entry.directory && IsMboxFolderFile(directory, entry.name)) return true;
    if (entry.directory && IsMboxSubfolderDirectory(entry.name) &&
        SubfoldersHoldFolders(directory + '/' + entry.name, seen, depth + 1))
      return true;
  }
  return false;
}

}  // namespace

bool IsMboxFolderFile(const QByteArray& directory, const QByteArray& name) {
  if (IsNeverMbox(name)) return false;
  const QByteArray path = directory + '/' + name;
  try {
    const OpenedFile file = OpenRegularFile(path, QStringLiteral("the mbox file"));
    // An empty file is a folder only when a ".msf" file or ".sbd" directory sits beside it.
    if (file.info.st_size == 0) return Exists(path + ".msf", false) || Exists(path + ".sbd", true);
    char head[mbox::kLookahead];
    ssize_t got;
    do {
      // Retries when a signal interrupts the read, and reads at most kLookahead bytes from the
      // start.
      got = ::pread(file.handle.get(), head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    // An empty read or a read error gives false.
    return got > 0 && mbox::LooksLikeMbox(QByteArray(head, static_cast<qsizetype>(got)));
  } catch (const Error&) {
    return false;  // not a regular file, or unreadable: nothing tells it is mail
  }
}

bool IsMboxSubfolderDirectory(const QByteArray& name) {
  // "x.sbd" qualifies; a bare or hidden ".sbd" does not.
  return name.size() > 4 && name.endsWith(".sbd") && !name.startsWith('.');
}

QByteArray MboxChildPrefix(const FolderLocation& folder, bool ofMbox) {
  // Below the root the prefix is empty; for relative "Work" it is "Work.sbd/" for an mbox and
  // "Work/" for a directory.
  if (folder.relative.isEmpty()) return {};
  return folder.relative + (ofMbox ? ".sbd/" : "/");
}

void AddMboxChildren(const FolderLocation& parent, const QByteArray& directory,
                     const QByteArray& relativePrefix, std::vector<FolderLocation>& children) {
  const auto key = KeyOfDirectory(directory);
  if (!key) {
    // The path exists but is not a directory, or it is missing: no children. Any other stat error
    // is raised with its reason.
    if (Exists(directory, false) || errno == ENOENT || errno == ENOTDIR) return;
    throw Error(UnreadableFolderMessage(directory, errno));
  }
  // A directory already among the parent's ancestors is skipped, which stops loops through links.
  if (std::find(parent.ancestors.begin(), parent.ancestors.end(), *key) != parent.ancestors.end()) return;
  AddMboxChildren(parent, directory, *key, ReadDirectory(directory), relativePrefix, children);
}

void AddMboxChildren(const FolderLocation& parent, const QByteArray& directory, DirectoryKey key,
                     const std::vector<DirectoryEntry>& entries, const QByteArray& relativePrefix,
                     std::vector<FolderLocation>& children) {
  const size_t first = children.size();
  std::vector<QByteArray> mboxes;
  for (const DirectoryEntry& entry : entries) {
    if (entry.directory || !IsMboxFolderFile(directory, entry.name)) continue;
    FolderLocation child = ChildFolder(parent, relativePrefix + entry.name, entry.name);
    child.kind = FolderKind::Mbox;
    children.push_back(std::move(child));
    // The names of the mboxes are kept so that their ".sbd" directories do not add a second,
    // implicit folder.
    mboxes.push_back(entry.name);
  }
  for (const DirectoryEntry& entry : entries) {
    if (!entry.directory || !IsMboxSubfolderDirectory(entry.name)) continue;
    // Drops ".sbd": "Work.sbd" gives "Work".
    const QByteArray name = entry.name.chopped(4);
    if (std::find(mboxes.begin(), mboxes.end(), name) != mboxes.end()) continue;
    // A fresh copy for each directory, so directories seen under one ".sbd" do not hide those
    // under another.
    std::vector<DirectoryKey> seen = parent.ancestors;
    if (!SubfoldersHoldFolders(directory + '/' + entry.name, seen, 0)) continue;
    FolderLocation child = ChildFolder(parent, relativePrefix + name, name);
    child.kind = FolderKind::Mbox;
    child.implicit = true;
    children.push_back(std::move(child));
  }
  // Only the children added by this call, from `first` on, get this directory's key.
  for (size_t i = first; i < children.size(); ++i) children[i].ancestors.push_back(key);
}

}  // namespace feedwell::mailstore
