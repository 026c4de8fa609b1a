#pragma once

#include <QDir>
#include <QString>
#include <vector>

#include "mailstore/DetectedStores.h"

// Finding the local mail stores of this machine, for a first run.
namespace feedwell::mailstore {

struct StoreCandidate {
  enum class Kind { ThunderbirdProfile, MboxFolder, MboxFile };
  Kind kind;
  QString path;   // a store root, as MakeLocalStore and `configure --store` take it
  QString label;  // what it is, for a list the user chooses from
};

// The stores found, the likeliest first: the Thunderbird profiles that profiles.ini lists (the
// default one first; also those of the Snap and Flatpak packages of Thunderbird), then mbox folders
// (~/mail, ~/Mail, ~/mbox) and the mail spool that $MAIL names. `home` stands for the user's home
// folder and `mailSpool` for $MAIL, so that tests can point them elsewhere. Finds nothing rather than
// failing: a folder that cannot be read is simply not offered.
std::vector<StoreCandidate> FindLocalStores(const QString& home = QDir::homePath(),
                                            const QString& mailSpool = qEnvironmentVariable("MAIL"));

// The same stores as mail stores to offer beside the Maildir and vCard ones (a Thunderbird profile
// brings its address books with it).
std::vector<DetectedStore> DetectMboxAndThunderbirdStores(const DetectionRoots& roots);

}  // namespace feedwell::mailstore
