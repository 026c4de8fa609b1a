/*
 * Keeps, finds and forgets an account's refresh token under the keyring key "oauth2:" plus the
 * account URL, with the JSON token file as fallback when a folder is given. Keeping prefers the
 * keyring and then removes the account from the file. On a keyring failure it writes the file and
 * then deletes the keyring entry, since finding reads the keyring first. A missing file reads as
 * empty, and the file is rewritten whole with owner-only permissions.
 */
#include "mailstore/oauth/RefreshTokens.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "common/Error.h"
#include "mailstore/Keyring.h"

namespace feedwell::mailstore::oauth {
namespace {

// Larger files are refused before reading, which bounds the JSON parse to 1 MiB.
constexpr qint64 kMostFileBytes = 1 << 20;
constexpr QFileDevice::Permissions kUserOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString KeyringKey(const imap::ImapAccount& account) {
  return QStringLiteral("oauth2:") + account.url;
}

struct TokenFile {
  QJsonObject tokens;
  QString problem;  // the file exists but cannot be read
};

// A missing file gives empty tokens and no problem, so callers see it as holding none; an
// unreadable, oversized or non-object file sets problem and leaves tokens empty.
TokenFile ReadTokenFile(const QString& path) {
  TokenFile file;
  QFile in(path);
  if (!in.exists()) return file;
  if (!in.open(QIODevice::ReadOnly)) {
    file.problem = QStringLiteral("%1 cannot be read: %2").arg(path, in.errorString());
    return file;
  }
  if (in.size() > kMostFileBytes) {
    file.problem = QStringLiteral("%1 is larger than a token file can be").arg(path);
    return file;
  }
  const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
  if (!document.isObject()) {
    file.problem = QStringLiteral("%1 is not a token file (no JSON object)").arg(path);
    return file;
  }
  file.tokens = document.object();
  return file;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at any
// step, each thrown through fail, leaves the old file as it was.
void WriteTokenFile(const QString& path, const QJsonObject& tokens) {
  QSaveFile out(path);
  const auto fail = [&](const QString& reason) {
    throw Error(QStringLiteral("cannot write the token file %1: %2").arg(path, reason));
  };
  if (!QFileInfo(path).absoluteDir().exists()) fail(QStringLiteral("its folder does not exist"));
  if (!out.open(QIODevice::WriteOnly)) fail(out.errorString());
  // Before a byte of it is written: the user's alone.
  if (!out.setPermissions(kUserOnly)) fail(QStringLiteral("its permissions cannot be set to the user alone"));
  out.write(QJsonDocument(tokens).toJson(QJsonDocument::Indented));
  if (!out.commit()) fail(out.errorString());
}

}  // namespace

QString TokenFilePath(const QString& folder) {
  return QDir(folder).filePath(QStringLiteral("oauth2-tokens.json"));
}

KeptToken KeepRefreshToken(const imap::ImapAccount& account, const QString& token,
                           const TokenStoreOptions& options) {
  KeptToken kept;
  const KeyringResult written = WriteKeyring(KeyringKey(account), token, options.keyringTimeout);
  const QString path = options.folder.isEmpty() ? QString() : TokenFilePath(options.folder);
  // Read even when the keyring will take the token, so that an older entry of the account's can be
  // removed from the file.
  TokenFile file = path.isEmpty() ? TokenFile{} : ReadTokenFile(path);
  if (written.ok) {
    kept.inKeyring = true;
    // An older token of the account's must not linger on disk.
    if (file.problem.isEmpty() && file.tokens.contains(account.url)) {
      file.tokens.remove(account.url);
      WriteTokenFile(path, file.tokens);
    }
    return kept;
  }
  // From here on the keyring failed; its problem goes into the result and into any error raised.
  kept.keyringProblem = written.problem;
  if (path.isEmpty())
    throw Error(QStringLiteral("the OAuth2 sign-in of %1 cannot be kept: %2")
                    .arg(account.StoreName(), written.problem));
  if (!file.problem.isEmpty())
    throw Error(QStringLiteral("the OAuth2 sign-in of %1 cannot be kept: %2, and %3")
                    .arg(account.StoreName(), written.problem, file.problem));
  // insert replaces an earlier token under the same account URL, so each account has at most one
  // entry.
  file.tokens.insert(account.url, token);
  try {
    WriteTokenFile(path, file.tokens);
  } catch (const Error& error) {
    throw Error(QStringLiteral("the OAuth2 sign-in of %1 cannot be kept: %2, and %3")
                    .arg(account.StoreName(), written.problem, error.message()));
  }
  // An older token in the keyring would be found first; remove it where the keyring lets us.
  DeleteFromKeyring(KeyringKey(account), options.keyringTimeout);
  kept.file = path;
  return kept;
}

FoundToken FindRefreshToken(const imap::ImapAccount& account, const TokenStoreOptions& options) {
  FoundToken found;
  const KeyringResult read = ReadKeyring(KeyringKey(account), options.keyringTimeout);
  // An empty keyring value counts as none and falls through to the file.
  if (read.value && !read.value->isEmpty()) {
    found.token = read.value;
    return found;
  }
  // read.ok without a value means the keyring answered but holds nothing; otherwise its problem
  // text says why it did not answer.
  const QString keyring = read.ok ? QStringLiteral("the desktop keyring holds none") : read.problem;
  if (options.folder.isEmpty()) {
    found.problem = keyring;
    return found;
  }
  const QString path = TokenFilePath(options.folder);
  const TokenFile file = ReadTokenFile(path);
  // A missing key and a non-string value both give an empty string, which counts as none.
  const QString token = file.tokens.value(account.url).toString();
  if (!token.isEmpty()) {
    found.token = token;
    return found;
  }
  // With both places answering empty this reads "the desktop keyring holds none, and PATH holds
  // none".
  found.problem =
      QStringLiteral("%1, and %2")
          .arg(keyring, file.problem.isEmpty() ? QStringLiteral("%1 holds none").arg(path) : file.problem);
  return found;
}

void ForgetRefreshToken(const imap::ImapAccount& account, const TokenStoreOptions& options) {
  // The keyring deletion's outcome is not checked; only the file write can raise Error.
  DeleteFromKeyring(KeyringKey(account), options.keyringTimeout);
  if (options.folder.isEmpty()) return;
  const QString path = TokenFilePath(options.folder);
  TokenFile file = ReadTokenFile(path);
  if (file.problem.isEmpty() && file.tokens.contains(account.url)) {
    file.tokens.remove(account.url);
    WriteTokenFile(path, file.tokens);
  }
}

}  // namespace feedwell::mailstore::oauth
