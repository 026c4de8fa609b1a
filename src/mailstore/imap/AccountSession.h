#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "mailstore/imap/ImapAccount.h"
#include "mailstore/imap/ImapCache.h"
#include "mailstore/imap/ImapConnection.h"
#include "mailstore/imap/ImapStore.h"
#include "mailstore/imap/Untagged.h"

// One account's side of the IMAP store: the connection (made when first needed), the folder list,
// and what is known of each mailbox. Read-only throughout: mailboxes are opened with EXAMINE and
// messages read with BODY.PEEK or BINARY.PEEK, so no flag changes.
namespace feedwell::mailstore::imap {

// The folder tree from LIST: parents the server leaves out are added as not selectable.
struct FolderNode {
  MailboxInfo info;
  QString name;                  // the last level of the name, decoded
  std::vector<size_t> children;  // by name
};

class AccountSession {
 public:
  AccountSession(ImapAccount account, std::shared_ptr<const ImapStoreOptions> options);
  ~AccountSession();

  const ImapAccount& account() const { return account_; }

  // A run begins: a connection left from before is closed (the next command opens a new one), the
  // folder list and the mailboxes' states are asked again, and an earlier failure is forgotten.
  void Logon();
  // A run ends: the cache is saved and the connection closed. Raises the failure that broke the
  // connection during the run, if one did, so that a run whose items failed one by one still fails.
  void Logoff();
  // Raises the failure that broke the connection during this run, if one did.
  void CheckHealthy() const;

  // The folder tree (one LIST for the run).
  const std::vector<FolderNode>& Tree();
  std::vector<size_t> TreeRoots();
  std::optional<size_t> TreeNode(const QByteArray& raw);
  // One mailbox, asked of the server (with its state where LIST-STATUS is offered); none when the
  // server lists no such mailbox.
  std::optional<MailboxInfo> FindMailbox(const QByteArray& raw);

  // The folder's name for messages: its levels decoded and joined by '/'.
  QString DisplayName(const QByteArray& raw, char delimiter) const;

  // What the store knows of a mailbox, its state checked with the server once per run.
  MailboxCache& Mailbox(const QByteArray& raw);
  MailboxCache& FreshMailbox(const QByteArray& raw);

  // The first `k` messages newest first (fewer when the mailbox holds fewer); raises when the
  // server's answers do not add up.
  void EnsureNewest(const QByteArray& raw, quint32 k);
  // Every message: newest first, or in mailbox (sequence) order.
  std::vector<quint32> AllMessages(const QByteArray& raw, bool newestFirst);

  // The header fields, date and structure of `uid` (and, in the same command, of the other UIDs
  // given that lack them); the text of `uid`. Raise Error for this message only.
  const CachedMessage& Header(const QByteArray& raw, quint32 uid, const std::vector<quint32>& alsoUids);
  const CachedMessage& Body(const QByteArray& raw, quint32 uid);

 private:
  ImapConnection& Connection();
  Reply Run(const ImapCommand& command);
  void Select(const QByteArray& raw);
  void ApplyState(const QByteArray& raw, quint32 uidValidity, quint32 uidNext, quint32 count);
  void NoteMailboxChanges(const Reply& reply);
  void LoadCache();
  void SaveCache();
  void Close();
  [[noreturn]] void Fail(const Error& error);

  ImapAccount account_;
  std::shared_ptr<const ImapStoreOptions> options_;
  std::unique_ptr<ImapConnection> connection_;
  std::optional<QString> failure_;  // what broke this run's connection
  QByteArray selected_;             // the mailbox open with EXAMINE
  std::optional<std::vector<FolderNode>> tree_;
  std::map<QByteArray, size_t> treeIndex_;
  AccountCache cache_;
  bool cacheLoaded_ = false;
  bool cacheChanged_ = false;
  std::set<QByteArray> fresh_;                       // mailboxes whose state was checked this run
  std::map<QByteArray, std::set<quint32>> touched_;  // messages read this run, by mailbox
  std::map<QByteArray, std::map<quint32, QString>> failedMessages_;  // this run's per-message failures
};

}  // namespace feedwell::mailstore::imap
