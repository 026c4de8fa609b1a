#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "mailstore/imap/ImapAccount.h"

// Where an account's OAuth2 refresh token is kept: the desktop keyring, or, where no keyring
// answers (a cron job, a machine without a desktop), the token file: one JSON object from account
// URL to token, in a folder the caller names (the home), readable and writable by the user alone
// and written whole or not at all. The token never goes anywhere else.
namespace feedwell::mailstore::oauth {

struct TokenStoreOptions {
  QString folder;  // where the token file goes; empty: the keyring only
  std::chrono::milliseconds keyringTimeout{20000};
};

// The token file's path in `folder`.
QString TokenFilePath(const QString& folder);

struct KeptToken {
  bool inKeyring = false;
  QString file;            // the token file, when it went there
  QString keyringProblem;  // why the keyring did not take it
};

// Keeps the token in the keyring (and removes the account's line from the token file), else in
// the token file. Raises Error, naming the file and the keyring's problem, when neither takes it.
KeptToken KeepRefreshToken(const imap::ImapAccount& account, const QString& token,
                           const TokenStoreOptions& options);

struct FoundToken {
  std::optional<QString> token;
  QString problem;  // why there is none, for a message: "the desktop keyring … and FILE holds none"
};
// The keyring's token, else the token file's.
FoundToken FindRefreshToken(const imap::ImapAccount& account, const TokenStoreOptions& options);

// Removes the account's token from both places. Raises Error when the token file cannot be written.
void ForgetRefreshToken(const imap::ImapAccount& account, const TokenStoreOptions& options);

}  // namespace feedwell::mailstore::oauth
