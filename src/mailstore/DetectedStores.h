#pragma once

#include <QString>
#include <vector>

// The local mail and contacts stores a user's machine already has, found where mail programs and
// sync tools keep them, so that a first run can offer them instead of asking for a path.
namespace feedwell::mailstore {

enum class StoreKind { Mail, Contacts };

struct DetectedStore {
  QString path;  // absolute
  StoreKind kind = StoreKind::Mail;
  QString label;  // what it is, in words: "Maildir", "Evolution's local mail", …
  bool operator==(const DetectedStore&) const = default;
};

// Where to look: the user's home and the XDG base folders below or beside it.
struct DetectionRoots {
  QString home;        // the user's home folder
  QString dataHome;    // $XDG_DATA_HOME, else <home>/.local/share
  QString configHome;  // $XDG_CONFIG_HOME, else <home>/.config
  QString mailSpool;   // $MAIL, the system's mailbox of the user (an mbox file); may be empty
  // From $HOME and the XDG variables.
  static DetectionRoots FromEnvironment();
  // The XDG defaults below `home`, whatever the environment says (for tests).
  static DetectionRoots ForHome(const QString& home);
};

// Maildir and vCard stores: ~/Maildir, ~/Mail, each folder of ~/.mail (mbsync, offlineimap),
// Evolution's local mail (<data>/evolution/mail/local), KMail's (<data>/local-mail), ~/.contacts,
// <data>/contacts, and vdirsyncer's filesystem storages of .vcf files (from its configuration).
// A place counts when it holds a Maildir folder (for mail) or .vcf files (for contacts) at most two
// folders down; the look is bounded (a few hundred folders per place, no message is opened), so a
// large store costs no more than a small one. Mail first, then contacts, each place once.
std::vector<DetectedStore> DetectMaildirAndVCardStores(const DetectionRoots& roots);

}  // namespace feedwell::mailstore
