#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "mailstore/MailStore.h"
#include "mailstore/imap/ImapAccount.h"
#include "mailstore/imap/ImapConnection.h"
#include "mailstore/imap/SignIn.h"
#include "mailstore/imap/Transport.h"

// The IMAP mail store: online mailboxes behind the same interface as the local store.
//
// Each account is a store whose top folder is named USER@HOST (entry id "*"); below it, the
// server's mailboxes by name, parents that cannot hold messages (\Noselect) shown with no items.
// Folder entry id: the raw mailbox name. Store id: the account URL. Message entry id: an IMAP URL
// (RFC 5092) with the account, mailbox, UIDVALIDITY and UID, unique across folders and accounts.
// ReceivedTime is INTERNALDATE; SentOn, Subject and SenderEmailAddress come from the Date, Subject
// and From fields as the local store reads them; HTMLBody from the HTML part, else the plain text
// part, fetched alone.
//
// The interface is synchronous: every wait for the server runs a local event loop, so the calling
// thread (the window's) keeps handling its events; a connection must answer within 20 s and each
// command within 60 s. A failure that breaks the connection during a run makes every later call
// of the run raise, Logoff included, so a scan whose items failed one by one still fails.
namespace feedwell::mailstore::imap {

struct ImapStoreOptions {
  // Where each account's cache file goes (see ImapCache.h); empty: no cache.
  QString cacheDir;
  std::chrono::milliseconds connectTimeout{20000};
  ConnectionOptions connection;
  // Messages whose header fields one FETCH asks for at once, from the item read on.
  int headerBatch = 20;
  // The messages the first order asks of the server for a newest-first scan.
  quint32 firstWindow = 128;
  // How the store signs in; default: the account's password (below).
  std::function<std::unique_ptr<SignIn>(const ImapAccount&)> signIn;
  // Where passwords come from; default: LookUpPassword (password command, else keyring).
  PasswordLookup password;
  // How the store reaches the server; default: ConnectTls.
  std::function<std::unique_ptr<Transport>(const ImapAccount&, const QDeadlineTimer&)> connect;
};

// The store over `accounts`, caching in `cacheDir`. Not connected until first used.
std::unique_ptr<Application> MakeImapStore(std::vector<ImapAccount> accounts, const QString& cacheDir);
std::unique_ptr<Application> MakeImapStore(std::vector<ImapAccount> accounts, ImapStoreOptions options);

// The top folder's entry id in every account.
inline const QString kAccountFolderId = QStringLiteral("*");

}  // namespace feedwell::mailstore::imap
