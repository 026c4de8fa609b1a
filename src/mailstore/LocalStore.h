#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "mailstore/MailStore.h"

namespace feedwell::mailstore {

// One store of the local profile: a directory and the store id under which callers name it.
struct StoreRoot {
  QString path;
  QString storeId;
};

struct LocalStoreOptions {
  // Where the index of mbox files is kept (see MboxIndex.h), beside the message table; empty: no
  // index, so that counting an mbox folder's messages reads its file in full.
  QString mboxIndexFile;
};

// The local mail store: the Maildir, mbox and contacts folders of each root and the Thunderbird
// profiles among them (see MaildirLayout.h); a root may also be one mbox or .vcf file. Each root is a
// store whose top folder carries the root's name. Folder EntryID is the path relative to the root
// ("." for the root). In a Maildir, message EntryID is the unique name (the file name before ":2,")
// and ReceivedTime the file's modification time, so sorting opens no file; an mbox is read as
// MboxItems.h says. A message is parsed when its item is first asked for a property, once.
std::unique_ptr<Application> MakeLocalStore(std::vector<StoreRoot> roots, LocalStoreOptions options = {});

// Roots whose store id is their path as given.
std::unique_ptr<Application> MakeLocalStore(const QStringList& rootPaths, LocalStoreOptions options = {});

}  // namespace feedwell::mailstore
