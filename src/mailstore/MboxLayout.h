#pragma once

#include <QByteArray>
#include <vector>

#include "mailstore/MaildirLayout.h"

// mbox folders on disk, as mutt and Thunderbird keep them (see MaildirLayout.h).
namespace feedwell::mailstore {

// Whether the file `name` in `directory` is an mbox folder: a regular file that starts with a "From "
// line, or an empty one that Thunderbird keeps as a folder ("<name>.msf" or "<name>.sbd/" beside
// it). Files that only Thunderbird's bookkeeping uses (.msf, .dat, .json, …) are never opened.
bool IsMboxFolderFile(const QByteArray& directory, const QByteArray& name);

// "<name>.sbd", the directory of the subfolders of the mbox <name>.
bool IsMboxSubfolderDirectory(const QByteArray& name);

// How the relative paths of a folder's mbox subfolders start: "" below the root, "<relative>/" in a
// directory, "<relative>.sbd/" for the subfolders of an mbox.
QByteArray MboxChildPrefix(const FolderLocation& folder, bool ofMbox);

// Adds the mbox folders in `directory`, and an implicit folder for each "<name>.sbd/" that holds
// folders while <name> is no mbox. A missing directory holds none; one that cannot be read raises
// Error with the reason.
void AddMboxChildren(const FolderLocation& parent, const QByteArray& directory,
                     const QByteArray& relativePrefix, std::vector<FolderLocation>& children);
// The same from the entries of `directory` (whose key is `key`), read already.
void AddMboxChildren(const FolderLocation& parent, const QByteArray& directory, DirectoryKey key,
                     const std::vector<DirectoryEntry>& entries, const QByteArray& relativePrefix,
                     std::vector<FolderLocation>& children);

}  // namespace feedwell::mailstore
