#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "common/Error.h"
#include "mailstore/AddressBook.h"
#include "mailstore/FileNames.h"
#include "mailstore/LocalItems.h"
#include "mailstore/RegularFile.h"

namespace feedwell::mailstore {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

qint64 MTimeNs(const struct stat& info) {
  return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

void AddUnreadable(std::vector<ItemEntry>& entries, const QByteArray& place, const QByteArray& name,
                   qint64 mtimeNs, const QString& error) {
  entries.push_back({ItemEntry::Kind::Unreadable, place, name, mtimeNs, -1, error});
}

// Messages of cur/ or new/: every file that is not hidden or bookkeeping. One that is no regular
// file (a FIFO, a device) is listed as an item that cannot be read, so that a scan says so.
void ListMessages(const QByteArray& directory, const char* place, std::vector<ItemEntry>& entries) {
  const QByteArray path = directory + '/' + place;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.constData()));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw Error(UnreadableFolderMessage(path, errno));
  }
  const int fd = dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.' || entry->d_type == DT_DIR) continue;
    const QByteArray name(entry->d_name);
    if (IsBookkeepingFile(name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, 0) != 0 || S_ISDIR(info.st_mode)) continue;  // gone, or no file
    if (!S_ISREG(info.st_mode)) {
      AddUnreadable(
          entries, place, name, MTimeNs(info),
          NotRegularFileMessage(QStringLiteral("the message file"), path + '/' + name, info.st_mode));
      continue;
    }
    entries.push_back({ItemEntry::Kind::Message, QByteArray(place), name, MTimeNs(info), -1, {}});
  }
}

// The cards of one .vcf file; a file that cannot be read or holds no card is one item saying why.
void ListContactFile(FolderItems& items, const QByteArray& path, const QByteArray& place) {
  const QString what = QStringLiteral("the contacts file");
  try {
    const OpenedFile file = OpenRegularFile(path, what);
    std::vector<VCard> cards = ReadVCards(ReadWholeFile(file, path, what, kLargestVCardFile));
    if (cards.empty()) {
      AddUnreadable(items.entries, place, {}, MTimeNs(file.info),
                    QStringLiteral("%1 %2 holds no vCard").arg(what, DisplayFileName(path)));
    }
    for (VCard& card : cards) {
      items.cards.push_back(std::move(card));
      items.entries.push_back({ItemEntry::Kind::Contact,
                               place,
                               {},
                               MTimeNs(file.info),
                               static_cast<int>(items.cards.size() - 1),
                               {}});
    }
  } catch (const Error& error) {
    AddUnreadable(items.entries, place, {}, 0, error.message());
  }
}

// The contact cards of a directory: every .vcf file, as address books export them (many cards in one
// file) and as vdir folders of vdirsyncer and khard keep them (one card a file; their .tmp files and
// metadata files without an extension are not cards).
void ListContacts(FolderItems& items) {
  for (const DirectoryEntry& entry : ReadDirectory(items.directory)) {
    if (entry.directory || !IsVCardFileName(entry.name)) continue;
    ListContactFile(items, items.directory + '/' + entry.name, entry.name);
  }
}

// A Thunderbird address book, its photos in Photos/ beside it; one that cannot be read is one item
// saying why.
void ListAddressBook(FolderItems& items) {
  const QByteArray profile = items.directory.left(items.directory.lastIndexOf('/'));
  try {
    for (VCard& card : ReadAddressBook(items.directory, profile + "/Photos")) {
      items.cards.push_back(std::move(card));
      items.entries.push_back(
          {ItemEntry::Kind::Contact, items.directory, {}, 0, static_cast<int>(items.cards.size() - 1), {}});
    }
  } catch (const Error& error) {
    AddUnreadable(items.entries, items.directory, {}, 0, error.message());
  }
}

}  // namespace

QByteArray UniqueName(const QByteArray& fileName) {
  const qsizetype info = fileName.indexOf(":2,");
  return info < 0 ? fileName : fileName.left(info);
}

std::shared_ptr<FolderItems> ListFolderItems(const FolderLocation& folder) {
  auto items = std::make_shared<FolderItems>();
  items->folderName = folder.name;
  items->directory = folder.Path();
  if (folder.implicit) return items;
  switch (folder.kind) {
    case FolderKind::Directory:
      ListMessages(items->directory, "new", items->entries);
      ListMessages(items->directory, "cur", items->entries);
      ListContacts(*items);
      break;
    case FolderKind::VCardFile:
      ListContactFile(*items, items->directory, items->directory);
      break;
    case FolderKind::AddressBook:
      ListAddressBook(*items);
      break;
    case FolderKind::Mbox:  // read by MboxItems.h
    case FolderKind::Profile:
      break;
  }
  return items;
}

}  // namespace feedwell::mailstore
