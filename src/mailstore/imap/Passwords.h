#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "mailstore/imap/ImapAccount.h"

// Where an account's password comes from: its password command, else the desktop keyring. Every
// wait here lets the calling thread handle its events. No password ever reaches a message.
namespace feedwell::mailstore::imap {

// The password of `account`: the first output line of its password command when it has one, else
// the one kept in the desktop keyring. Raises Error saying what to do when neither gives one.
QString LookUpPassword(const ImapAccount& account);

// Runs `command` with /bin/sh and answers its first output line. Raises Error (naming `storeName`,
// never the output) when it fails, prints nothing, prints more than 64 KB, or does not finish
// within `timeout`.
QString RunPasswordCommand(const QString& command, const QString& storeName,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The keyring entry of an account: service "feedwell", key the account URL.
struct KeyringAnswer {
  std::optional<QString> password;
  QString problem;  // why there is none: no entry, no keyring, a locked keyring, …
};
KeyringAnswer ReadKeyringPassword(const ImapAccount& account,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Keeps `password` in the keyring; raises Error when the keyring refuses.
void WriteKeyringPassword(const ImapAccount& account, const QString& password,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Removes the entry; no entry is no error.
void DeleteKeyringPassword(const ImapAccount& account,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace feedwell::mailstore::imap
