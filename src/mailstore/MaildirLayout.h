#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// Where the folders of a local store are on disk. A store root may mix these layouts:
// - Maildir++ (the root is the inbox; ".A.B" is folder B under A, and A need not exist as a
//   directory: it is then an implicit folder with no messages);
// - nested directories (a directory holding a Maildir, .vcf files, mbox files or such directories);
// - mbox files as mutt and Thunderbird keep them: a file that starts with a "From " line is a folder
//   (so is an empty one that Thunderbird indexes, with "<name>.msf" or "<name>.sbd/" beside it), and
//   its subfolders are in "<name>.sbd/" (which alone makes an implicit folder);
// - a Thunderbird profile: the folders of each account under Mail/ and ImapMail/, and its address
//   books;
// and a root may itself be an mbox file or one .vcf file of contacts.
// Folder names on disk are IMAP modified UTF-7 when they decode as such. Paths stay bytes as the file
// system gives them, so a name that is not UTF-8 is found again; entry ids are their text (see
// FileNames.h).
//
// A directory that cannot be read is listed as a folder all the same: it may hold mail, and the
// user must hear that it was not read. Listing its subfolders or items then raises the reason.
namespace feedwell::mailstore {

using DirectoryKey = std::pair<dev_t, ino_t>;

enum class FolderKind {
  Directory,    // a Maildir, a contacts folder, a parent of folders
  Mbox,         // an mbox file
  VCardFile,    // one .vcf file of contacts
  AddressBook,  // a Thunderbird address book (SQLite)
  Profile,      // a Thunderbird profile
};

struct FolderLocation {
  QByteArray root;      // the store root
  QByteArray relative;  // the path below the root, '/'-separated; empty for the root itself
  QString entryId;      // FileNameId(relative); "." for the root itself
  QString name;
  FolderKind kind = FolderKind::Directory;
  bool implicit = false;    // a Maildir++ parent or an mbox's "<name>.sbd/" without the mbox: no items
  bool rootIsFile = false;  // the root is an mbox file, so what lies below it is in "<root>.sbd/"
  std::vector<DirectoryKey> ancestors;  // the directories above, to stop at symlink loops

  // The folder's directory or file.
  QByteArray Path() const;
  QByteArray Directory() const { return Path(); }
  // The path as the user reads it, for messages.
  QString DisplayDirectory() const;
};

// The one rule for a Maildir folder, for the store and for `configure` alike: a directory holding
// cur/ or new/. tmp/ is only where deliveries are written; a reader needs neither it nor both others.
bool IsMaildirFolder(const QString& path);

FolderLocation RootFolder(const QString& root);

// Whether a file can be a store root by itself: an mbox file (one that starts with a "From " line) or
// a .vcf file.
bool IsStoreFile(const QString& path);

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

// A folder's name as shown: modified UTF-7 decoded where it is that, else the name as text.
QString FolderDisplayName(const QByteArray& onDisk);

// A subfolder of `parent` at `relative` (below the root), named by its name on disk.
FolderLocation ChildFolder(const FolderLocation& parent, const QByteArray& relative,
                           const QByteArray& nameOnDisk);

// Whether a directory holds a folder of any layout, at any depth (or one that cannot be read).
bool HoldsFolders(const QByteArray& directory, const std::vector<DirectoryKey>& ancestors);

// .vcf and .vcard files (not hidden): contact cards.
bool IsVCardFileName(const QByteArray& name);

}  // namespace feedwell::mailstore
