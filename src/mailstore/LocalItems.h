#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "mailstore/MailStore.h"
#include "mailstore/MaildirLayout.h"
#include "mailstore/VCard.h"

// The items of one local folder but an mbox (see MboxItems.h): Maildir messages (listed and stat'ed,
// not opened) and the cards of its .vcf files, of one .vcf file, or of a Thunderbird address book.
namespace feedwell::mailstore {

// .vcf files above this size are refused unread: an address book of thousands of cards with
// photos stays well below it.
constexpr qint64 kLargestVCardFile = 64LL * 1024 * 1024;

struct ItemEntry {
  enum class Kind { Message, Contact, Unreadable } kind;
  QByteArray place;     // "cur" or "new" for a message; the file of a contact
  QByteArray fileName;  // a message's file name
  qint64 mtimeNs = 0;
  int card = -1;  // index into FolderItems::cards
  QString error;  // why an Unreadable entry could not be read
};

struct FolderItems {
  QString folderName;
  QByteArray directory;  // the folder's directory or file, as the file system names it
  std::vector<ItemEntry> entries;
  std::vector<VCard> cards;
};

// Lists a folder's items. Raises Error when the folder's directory cannot be read. A .vcf file or an
// address book that cannot be read, is no regular file, is too large or holds no card becomes one
// Unreadable item carrying the reason, so the contacts run reports it.
std::shared_ptr<FolderItems> ListFolderItems(const FolderLocation& folder);

// The Maildir unique name: the file name before the ":2," info part.
QByteArray UniqueName(const QByteArray& fileName);

std::unique_ptr<ItemCollection> MakeLocalItemCollection(std::shared_ptr<FolderItems> items);

}  // namespace feedwell::mailstore
