#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "mailstore/MailStore.h"

namespace feedwell::mailstore {

// One store of a profile that mixes kinds (local folders, online accounts): the store ids it
// answers for and the application that reads it.
struct StorePart {
  QStringList storeIds;
  std::unique_ptr<Application> application;
};

// The stores of all parts as one mail store, in the parts' order: the top folders of each part
// follow those of the part before it, and a folder is looked up in the part that answers for its
// store id (compared without regard to letter case), so a scan of a local folder never connects to
// an online account. Logon and Logoff go to every part; a part's namespace is made when first
// needed.
std::unique_ptr<Application> MakeCompositeStore(std::vector<StorePart> parts);

}  // namespace feedwell::mailstore
