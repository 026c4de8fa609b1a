#pragma once

#include <memory>

#include "mailstore/MailStore.h"
#include "mailstore/MaildirLayout.h"
#include "mailstore/MboxIndex.h"

namespace feedwell::mailstore {

// The items of an mbox folder: its messages, expunged ones left out, read from the file as far as
// they are asked for. Sort("ReceivedTime") orders them by arrival, which in an mbox is file order:
// newest first reads the file backwards from its end, a block at a time, only as far back as the
// items asked for. Count reads only what the index cannot vouch for (see MboxIndex.h). The file is
// read at the size it had when the items were made. EntryID is the Message-ID (else a digest of the
// header, see MboxFormat.h); ReceivedTime the date of the topmost Received field, else the Date
// field, else the date of the "From " line. Raises Error naming the file when it cannot be opened or
// is no mbox. `index` may be null.
std::unique_ptr<ItemCollection> MakeMboxItemCollection(const FolderLocation& folder,
                                                       std::shared_ptr<mbox::MboxIndex> index);

}  // namespace feedwell::mailstore
