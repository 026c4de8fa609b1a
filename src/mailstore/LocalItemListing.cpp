#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "common/Error.h"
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

void ListContacts(FolderItems& items) {
  const QString what = QStringLiteral("the contacts file");
  for (const DirectoryEntry& entry : ReadDirectory(items.directory)) {
    if (entry.directory || entry.name.startsWith('.') || !entry.name.toLower().endsWith(".vcf")) continue;
    const QByteArray path = items.directory + '/' + entry.name;
    try {
      const OpenedFile file = OpenRegularFile(path, what);
      std::vector<VCard> cards = ReadVCards(ReadWholeFile(file, path, what, kLargestVCardFile));
      if (cards.empty()) {
        AddUnreadable(items.entries, entry.name, {}, MTimeNs(file.info),
                      QStringLiteral("%1 %2 holds no vCard").arg(what, DisplayFileName(path)));
      }
      for (VCard& card : cards) {
        items.cards.push_back(std::move(card));
        items.entries.push_back({ItemEntry::Kind::Contact,
                                 entry.name,
                                 {},
                                 MTimeNs(file.info),
                                 static_cast<int>(items.cards.size() - 1),
                                 {}});
      }
    } catch (const Error& error) {
      AddUnreadable(items.entries, entry.name, {}, 0, error.message());
    }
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
  items->directory = folder.Directory();
  if (folder.implicit) return items;
  ListMessages(items->directory, "new", items->entries);
  ListMessages(items->directory, "cur", items->entries);
  ListContacts(*items);
  return items;
}

}  // namespace feedwell::mailstore
