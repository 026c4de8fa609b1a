#pragma once

#include <QString>
#include <chrono>
#include <optional>

// Entries of the desktop keyring (QtKeychain: the Secret Service, KWallet) under the service
// "feedwell". Every wait lets the calling thread handle its events; a job that outlives its wait
// finishes on its own.
namespace feedwell::mailstore {

struct KeyringResult {
  bool ok = false;               // the keyring did what was asked (a missing entry included)
  std::optional<QString> value;  // what a read found
  QString problem;               // why not: no keyring, locked, no answer in time, …
};

KeyringResult ReadKeyring(const QString& key, std::chrono::milliseconds timeout);
KeyringResult WriteKeyring(const QString& key, const QString& value, std::chrono::milliseconds timeout);
// Removes the entry; a missing one is no failure.
KeyringResult DeleteFromKeyring(const QString& key, std::chrono::milliseconds timeout);

}  // namespace feedwell::mailstore
