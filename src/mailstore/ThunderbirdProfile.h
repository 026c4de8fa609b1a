#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "mailstore/MaildirLayout.h"

// A Thunderbird profile as a store: the folders of its accounts (Mail/<account>/ for local folders
// and POP accounts, ImapMail/<server>/ for the offline copies of IMAP folders) and its address books.
namespace feedwell::mailstore {

// A directory with prefs.js and Mail/, ImapMail/ or abook.sqlite.
bool IsThunderbirdProfile(const QByteArray& directory);

struct AddressBookFile {
  QByteArray fileName;  // in the profile's directory
  QString name;         // as Thunderbird shows it
};

// The address books of a profile: abook.sqlite ("Personal Address Book"), history.sqlite ("Collected
// Addresses") and the others that prefs.js names, where their files exist.
std::vector<AddressBookFile> AddressBooksOf(const QByteArray& profileDirectory);

// Adds the account folders that hold mail and the address books of the profile `profile`. Raises
// Error with the reason when Mail/ or ImapMail/ cannot be read.
void AddProfileChildren(const FolderLocation& profile, std::vector<FolderLocation>& children);

// The preferences of a prefs.js file whose values are strings, by name ("ldap_2.servers.pab.filename").
std::vector<std::pair<QString, QString>> ReadStringPreferences(const QByteArray& prefsJs);

}  // namespace feedwell::mailstore
