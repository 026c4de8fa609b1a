#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Where the folders of a local store are on disk. A store root may mix two layouts:
// Maildir++ (the root is the inbox; ".A.B" is folder B under A, and A need not exist as a
// directory: it is then an implicit folder with no messages) and nested directories (a
// directory holding a Maildir, .vcf files or such directories). Folder names on disk are IMAP
// modified UTF-7 when they decode as such. Paths stay bytes as the file system gives them, so a
// name that is not UTF-8 is found again; entry ids are their text (see FileNames.h).
//
// A directory that cannot be read is listed as a folder all the same: it may hold mail, and the
// user must hear that it was not read. Listing its subfolders or items then raises the reason.
namespace feedwell::mailstore {

using DirectoryKey = std::pair<dev_t, ino_t>;

struct FolderLocation {
  QByteArray root;      // the store root's directory
  QByteArray relative;  // the path below the root, '/'-separated; empty for the root itself
  QString entryId;      // FileNameId(relative); "." for the root itself
  QString name;
  bool implicit = false;                // a Maildir++ parent that has no directory of its own
  std::vector<DirectoryKey> ancestors;  // the directories above, to stop at symlink loops

  QByteArray Directory() const;
  // The directory as the user reads it, for messages.
  QString DisplayDirectory() const;
};

// The one rule for a Maildir folder, for the store and for `configure` alike: a directory holding
// cur/ or new/. tmp/ is only where deliveries are written; a reader needs neither it nor both others.
bool IsMaildirFolder(const QString& path);

FolderLocation RootFolder(const QString& root);

// The direct subfolders, ordered by name. Raises Error naming the folder and the reason when its
// subfolders cannot be read.
std::vector<FolderLocation> ListSubfolders(const FolderLocation& folder);

// The folder with this entry id below `root`, or none. Raises Error with the reason when a folder on
// the way down cannot be read.
std::optional<FolderLocation> ResolveFolder(const QString& root, const QString& entryId);

// Maildir bookkeeping files of Dovecot, Courier and others: never messages or contacts.
bool IsBookkeepingFile(const QByteArray& name);

// A directory's entries without "." and ".."; raises Error naming the folder when unreadable.
struct DirectoryEntry {
  QByteArray name;
  bool directory;  // after following symlinks
};
std::vector<DirectoryEntry> ReadDirectory(const QByteArray& path);

// "The folder <path> cannot be read: <reason>".
QString UnreadableFolderMessage(const QByteArray& path, int error);

}  // namespace feedwell::mailstore
