/*
 * Presents IMAP accounts through the store's Application, Namespace, Folder and Item interfaces.
 * MakeImapStore builds one AccountSession per account, all sharing one options object. A "MAPI"
 * namespace lists one top folder per account, whose subfolders come from the session's mailbox
 * tree, and each selectable mailbox's items come from an ImapItemCollection. A collection keeps
 * only a view of UIDs and the UIDVALIDITY under which it was built. Each ImapStoreItem reads its
 * header and body through the session, passing along the UIDs that follow it so their headers can
 * come in the same command. Indexes are 1-based throughout.
 */
#include "mailstore/imap/ImapStore.h"

#include "mailstore/MessageOnlyItem.h"

#include <QDateTime>
#include <QUrl>
#include <climits>

#include "mailstore/MessageOnlyItem.h"
#include "mailstore/imap/AccountSession.h"

namespace feedwell::mailstore::imap {
namespace {

using Sessions = std::shared_ptr<const std::vector<std::shared_ptr<AccountSession>>>;

// Raw mailbox names are 7-bit modified UTF-7 as a rule; a server that sends UTF-8 gets it back.
QString RawToId(const QByteArray& raw) {
  // Ids are the raw name read as UTF-8 and IdToRaw encodes them back, so a 7-bit modified UTF-7
  // name round-trips unchanged.
  return QString::fromUtf8(raw);
}
QByteArray IdToRaw(const QString& id) {
  return id.toUtf8();
}

DateTime LocalTime(qint64 msecs) {
  return FromQDateTime(QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime));
}

void CheckSortProperty(const QString& property, const QString& folderName) {
  // Only ReceivedTime, in any letter case, can be sorted by; the direction is handled by the
  // collection.
  if (property.compare(QLatin1String("ReceivedTime"), Qt::CaseInsensitive) != 0)
    throw Error(QStringLiteral("the items of %1 cannot be sorted by \"%2\"").arg(folderName, property));
}

// The items of a folder that cannot hold messages: the account's top and \Noselect parents.
class NoItems : public ItemCollection {
 public:
  explicit NoItems(QString folderName) : folderName_(std::move(folderName)) {}
  void Sort(const QString& property, bool) override { CheckSortProperty(property, folderName_); }
  int Count() override { return 0; }
  std::unique_ptr<StoreItem> Item(int index) override {
    // A collection of zero items has no valid index, so every index fails.
    throw Error(QStringLiteral("%1 has no item %2 (it holds 0)").arg(folderName_).arg(index));
  }

 private:
  QString folderName_;
};

class ImapStoreItem : public MessageOnlyItem {
 public:
  ImapStoreItem(std::shared_ptr<AccountSession> session, QByteArray raw, QString folderName,
                quint32 uidValidity, quint32 uid, int position, std::vector<quint32> following)
      : MessageOnlyItem(position, folderName),
        session_(std::move(session)),
        raw_(std::move(raw)),
        folderName_(std::move(folderName)),
        uidValidity_(uidValidity),
        uid_(uid),
        position_(position),
        following_(std::move(following)) {}

  DateTime SentOn() override {
    const CachedMessage& message = Header();
    // Without a Date header the sent time falls back to the received time.
    return message.sentOn ? LocalTime(*message.sentOn) : ReceivedTime();
  }
  DateTime ReceivedTime() override {
    // An INTERNALDATE already held for the mailbox is used without fetching the header; otherwise
    // the header is fetched, and a missing date gives the epoch.
    const MailboxCache& box = session_->Mailbox(raw_);
    const auto found = box.messages.find(uid_);
    if (found != box.messages.end() && found->second.internalDate)
      return LocalTime(*found->second.internalDate);
    return LocalTime(Header().internalDate.value_or(0));
  }
  QString HTMLBody() override {
    // The header comes first so that this item and the ones after it are fetched in one batch, and
    // only then the body.
    Header();  // with the next items' headers, in one command
    return Read([&] { return session_->Body(raw_, uid_).htmlBody; });
  }
  QString SenderEmailAddress() override { return Header().sender; }
  QString EntryID() override {
    // An IMAP URL (RFC 5092): unique across folders and accounts, and new when UIDVALIDITY is.
    return session_->account().url + u'/' +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(raw_), "/&,")) +
           QStringLiteral(";UIDVALIDITY=%1/;UID=%2").arg(uidValidity_).arg(uid_);
  }
  QString Subject() override { return Header().subject; }
  QString MessageID() override { return Header().messageId; }

 private:
  // Names the item in whatever goes wrong, keeping connection failures what they are.
  template <typename F>
  auto Read(F&& read) -> decltype(read()) {
    try {
      return read();
    } catch (const ConnectionError& error) {
      // Connection failures keep their type so callers still know the connection is gone; all
      // other errors become plain Error with the item named.
      throw ConnectionError(Describe(error));
    } catch (const Error& error) {
      throw Error(Describe(error));
    }
  }
  QString Describe(const Error& error) const {
    return QStringLiteral("item %1 of %2 cannot be read: %3")
        .arg(position_)
        .arg(folderName_, error.message());
  }

  const CachedMessage& Header() {
    return Read([&]() -> const CachedMessage& {
      // The UID was taken under the UIDVALIDITY of the view; once that changes, the UID may name
      // another message, so reading is refused.
      if (session_->Mailbox(raw_).uidValidity != uidValidity_)
        throw Error(
            QStringLiteral("the folder was rebuilt on the server during the scan (its UIDVALIDITY "
                           "changed); scan again"));
      // `following_` lets the session fetch the next items' headers in the same command.
      return session_->Header(raw_, uid_, following_);
    });
  }

  std::shared_ptr<AccountSession> session_;
  QByteArray raw_;
  QString folderName_;
  quint32 uidValidity_;
  quint32 uid_;
  int position_;
  std::vector<quint32> following_;  // the next items, whose headers come in the same command
};

class ImapItemCollection : public ItemCollection {
 public:
  ImapItemCollection(std::shared_ptr<AccountSession> session, QByteArray raw, QString folderName,
                     std::shared_ptr<const ImapStoreOptions> options)
      : session_(std::move(session)),
        raw_(std::move(raw)),
        folderName_(std::move(folderName)),
        options_(std::move(options)) {}

  void Sort(const QString& property, bool descending) override {
    // An unknown property is refused before Guard, so a bad sort request does not make the whole
    // collection fail.
    CheckSortProperty(property, folderName_);
    Guard([&] {
      order_ = descending ? Order::NewestFirst : Order::OldestFirst;
      view_.clear();
      if (descending) {
        // Newest first reads only the first window, or the whole mailbox if it holds fewer
        // messages; later items extend the view on demand.
        Extend(std::min<quint32>(options_->firstWindow, session_->FreshMailbox(raw_).count));
      } else {
        // Oldest first lists every message and reverses the session's list.
        view_ = session_->AllMessages(raw_, true);
        std::reverse(view_.begin(), view_.end());
        validity_ = session_->Mailbox(raw_).uidValidity;
      }
      // The value only gives Guard a type to deduce.
      return 0;
    });
  }

  int Count() override {
    // The session is checked first, so a dead connection is reported as such and not as a folder
    // failure.
    session_->CheckHealthy();
    // Once the folder has failed, every later call repeats the same message.
    if (failure_) throw Error(*failure_);
    const MailboxCache& box = Guard([&]() -> const MailboxCache& { return session_->FreshMailbox(raw_); });
    // Until a view exists `validity_` is empty and any UIDVALIDITY is accepted; afterwards a
    // change ends the collection for good.
    if (validity_ && box.uidValidity != *validity_) {
      failure_ = QStringLiteral(
                     "the folder %1 was rebuilt on the server during the scan (its UIDVALIDITY "
                     "changed); scan again")
                     .arg(folderName_);
      throw Error(*failure_);
    }
    // Counts above INT_MAX are clamped to INT_MAX.
    return static_cast<int>(std::min<quint32>(box.count, INT_MAX));
  }

  std::unique_ptr<StoreItem> Item(int index) override {
    // Count also applies the recorded failure and the UIDVALIDITY check before any index is used.
    const int count = Count();
    if (index < 1 || index > count)
      throw Error(QStringLiteral("%1 has no item %2 (it holds %3)").arg(folderName_).arg(index).arg(count));
    const auto position = static_cast<size_t>(index);
    Guard([&] {
      // Unsorted access lists all messages once, on first use, and keeps that list.
      if (order_ == Order::Mailbox && view_.empty()) {
        view_ = session_->AllMessages(raw_, false);
        validity_ = session_->Mailbox(raw_).uidValidity;
      } else if (order_ == Order::NewestFirst && position > view_.size()) {
        Extend(static_cast<quint32>(position));
      }
      return 0;
    });
    // The count from the server's status can exceed the UIDs it listed: with a count of 10 and 9
    // UIDs listed, item 10 fails here.
    if (position > view_.size())
      throw Error(QStringLiteral("%1 has no item %2 (the server listed %3)")
                      .arg(folderName_)
                      .arg(index)
                      .arg(view_.size()));
    const size_t batchEnd =
        std::min(view_.size(), position - 1 + static_cast<size_t>(std::max(1, options_->headerBatch)));
    std::vector<quint32> following(view_.begin() + static_cast<qsizetype>(position),
                                   view_.begin() + static_cast<qsizetype>(batchEnd));
    return std::make_unique<ImapStoreItem>(session_, raw_, folderName_, validity_.value_or(0),
                                           view_[position - 1], index, std::move(following));
  }

 private:
  enum class Order { Mailbox, NewestFirst, OldestFirst };

  // The newest `needed` messages, asking for more than that so a scan that reads on asks rarely.
  void Extend(quint32 needed) {
    // The request at least doubles the view: with a view of 100, firstWindow 50 and 101 needed,
    // 200 are asked for, so items 102 to 200 need no further command.
    const quint32 k = std::max({needed, options_->firstWindow, static_cast<quint32>(2 * view_.size())});
    session_->EnsureNewest(raw_, k);
    const MailboxCache& box = session_->Mailbox(raw_);
    // Fewer UIDs than needed is only accepted when the list is complete; Item then reports the
    // missing index itself.
    if (box.newest.size() < needed && !box.newestComplete)
      throw Error(QStringLiteral("%1 did not list the newest %2 messages of %3; its answers do not add up")
                      .arg(session_->account().host)
                      .arg(needed)
                      .arg(folderName_));
    // The view is replaced by the session's newest-first list, and the UIDVALIDITY is recorded
    // with it.
    view_ = box.newest;
    validity_ = box.uidValidity;
  }

  // A failure of the folder as a whole ends every later call, so a scan that skips failed items
  // cannot go on as if the folder were readable.
  template <typename F>
  auto Guard(F&& action) -> decltype(action()) {
    try {
      return action();
    } catch (const ConnectionError&) {
      throw;
    } catch (const Error& error) {
      failure_ = error.message();
      throw;
    }
  }

  std::shared_ptr<AccountSession> session_;
  QByteArray raw_;
  QString folderName_;
  std::shared_ptr<const ImapStoreOptions> options_;
  Order order_ = Order::Mailbox;
  std::vector<quint32> view_;
  std::optional<quint32> validity_;
  std::optional<QString> failure_;
};

struct FolderPlace {
  std::optional<MailboxInfo> mailbox;  // none: the account's top folder
  QString name;
};

class ImapFolderCollection;

class ImapFolder : public Folder {
 public:
  ImapFolder(std::shared_ptr<AccountSession> session, FolderPlace place,
             std::shared_ptr<const ImapStoreOptions> options)
      : session_(std::move(session)), place_(std::move(place)), options_(std::move(options)) {}

  QString Name() override { return place_.name; }
  // The account's top folder uses kAccountFolderId; GetFolderFromID maps both kinds of id back.
  QString EntryID() override { return place_.mailbox ? RawToId(place_.mailbox->raw) : kAccountFolderId; }
  QString StoreID() override { return session_->account().url; }
  std::unique_ptr<FolderCollection> Folders() override;
  std::unique_ptr<ItemCollection> Items() override {
    // The account's top folder and non-selectable mailboxes give an empty item collection.
    if (!place_.mailbox || !place_.mailbox->selectable) return std::make_unique<NoItems>(place_.name);
    return std::make_unique<ImapItemCollection>(
        session_, place_.mailbox->raw, session_->DisplayName(place_.mailbox->raw, place_.mailbox->delimiter),
        options_);
  }

 private:
  std::shared_ptr<AccountSession> session_;
  FolderPlace place_;
  std::shared_ptr<const ImapStoreOptions> options_;
};

class ImapFolderCollection : public FolderCollection {
 public:
  ImapFolderCollection(std::shared_ptr<AccountSession> session, std::vector<FolderPlace> folders,
                       std::shared_ptr<const ImapStoreOptions> options)
      : session_(std::move(session)), folders_(std::move(folders)), options_(std::move(options)) {}

  int Count() override { return static_cast<int>(folders_.size()); }
  std::unique_ptr<Folder> Item(int index) override {
    if (index < 1 || index > Count())
      throw Error(QStringLiteral("there is no folder %1 here (there are %2)").arg(index).arg(Count()));
    return std::make_unique<ImapFolder>(session_, folders_[static_cast<size_t>(index - 1)], options_);
  }

 private:
  std::shared_ptr<AccountSession> session_;
  std::vector<FolderPlace> folders_;
  std::shared_ptr<const ImapStoreOptions> options_;
};

std::unique_ptr<FolderCollection> ImapFolder::Folders() {
  std::vector<size_t> indexes;
  // The top folder lists the tree's roots; a mailbox not found in the tree gets no subfolders.
  if (!place_.mailbox) {
    indexes = session_->TreeRoots();
  } else if (const std::optional<size_t> node = session_->TreeNode(place_.mailbox->raw)) {
    indexes = session_->Tree()[*node].children;
  }
  const std::vector<FolderNode>& tree = session_->Tree();
  std::vector<FolderPlace> folders;
  // Each place copies the node's info and name, so the folders do not refer to the tree.
  for (size_t index : indexes) folders.push_back({tree[index].info, tree[index].name});
  return std::make_unique<ImapFolderCollection>(session_, std::move(folders), options_);
}

// The top folders of all accounts, in the profile's order.
class AccountFolders : public FolderCollection {
 public:
  AccountFolders(Sessions sessions, std::shared_ptr<const ImapStoreOptions> options)
      : sessions_(std::move(sessions)), options_(std::move(options)) {}
  int Count() override { return static_cast<int>(sessions_->size()); }
  std::unique_ptr<Folder> Item(int index) override {
    if (index < 1 || index > Count())
      throw Error(QStringLiteral("there is no store %1 (there are %2)").arg(index).arg(Count()));
    // Index 1 is the first account in the order the accounts were given.
    const std::shared_ptr<AccountSession>& session = (*sessions_)[static_cast<size_t>(index - 1)];
    return std::make_unique<ImapFolder>(session, FolderPlace{std::nullopt, session->account().StoreName()},
                                        options_);
  }

 private:
  Sessions sessions_;
  std::shared_ptr<const ImapStoreOptions> options_;
};

class ImapNamespace : public Namespace {
 public:
  ImapNamespace(Sessions sessions, std::shared_ptr<const ImapStoreOptions> options)
      : sessions_(std::move(sessions)), options_(std::move(options)) {}

  void Logon(const QString&, const QString&, bool, bool) override {
    // Sessions log on in order; the first one that raises stops the rest. The arguments are not
    // used.
    for (const auto& session : *sessions_) session->Logon();
  }

  void Logoff() override {
    std::optional<QString> failure;
    // Every session is logged off even when one fails; only the first error is raised, after all
    // have been tried.
    for (const auto& session : *sessions_) {
      try {
        session->Logoff();
      } catch (const Error& error) {
        if (!failure) failure = error.message();
      }
    }
    if (failure) throw Error(*failure);
  }

  std::unique_ptr<FolderCollection> Folders() override {
    return std::make_unique<AccountFolders>(sessions_, options_);
  }

  std::unique_ptr<Folder> GetFolderFromID(const QString& entryId, const QString& storeId) override {
    std::shared_ptr<AccountSession> session = FindSession(storeId);
    // NoFolder always raises, so the code below has a session and a non-empty id.
    if (!session || entryId.isEmpty()) NoFolder(entryId, storeId, QString());
    // The top folder's id opens the account's top folder directly.
    if (entryId == kAccountFolderId)
      return std::make_unique<ImapFolder>(session, FolderPlace{std::nullopt, session->account().StoreName()},
                                          options_);
    const std::optional<MailboxInfo> mailbox = session->FindMailbox(IdToRaw(entryId));
    if (!mailbox)
      NoFolder(entryId, storeId,
               QStringLiteral(": %1 has no such folder (was it deleted or renamed?)")
                   .arg(session->account().StoreName()));
    // The name is the last part after the delimiter: "INBOX/Work" with '/' gives "Work"; a
    // delimiter of 0 means the whole raw name.
    const qsizetype cut = mailbox->delimiter ? mailbox->raw.lastIndexOf(mailbox->delimiter) : -1;
    QString name = session->DisplayName(cut < 0 ? mailbox->raw : mailbox->raw.mid(cut + 1), 0);
    // A trailing delimiter leaves an empty last part, so the whole raw name is used instead.
    if (name.isEmpty()) name = session->DisplayName(mailbox->raw, 0);
    return std::make_unique<ImapFolder>(session, FolderPlace{mailbox, name}, options_);
  }

 private:
  [[noreturn]] static void NoFolder(const QString& entryId, const QString& storeId, const QString& why) {
    throw Error(
        QStringLiteral("no folder matches entry id \"%1\" in store \"%2\"%3").arg(entryId, storeId, why));
  }

  // The same store id, else one that differs only in letter case.
  std::shared_ptr<AccountSession> FindSession(const QString& storeId) const {
    for (const auto& session : *sessions_) {
      // An exact match wins over one that differs only in letter case.
      if (session->account().url == storeId) return session;
    }
    for (const auto& session : *sessions_) {
      if (session->account().url.compare(storeId, Qt::CaseInsensitive) == 0) return session;
    }
    return nullptr;
  }

  Sessions sessions_;
  std::shared_ptr<const ImapStoreOptions> options_;
};

class ImapApplication : public Application {
 public:
  ImapApplication(Sessions sessions, std::shared_ptr<const ImapStoreOptions> options)
      : sessions_(std::move(sessions)), options_(std::move(options)) {}

  std::unique_ptr<Namespace> GetNamespace(const QString& type) override {
    // Only "MAPI", in any letter case, is known.
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
      throw Error(QStringLiteral("the mail store knows no namespace \"%1\"").arg(type));
    return std::make_unique<ImapNamespace>(sessions_, options_);
  }

 private:
  Sessions sessions_;
  std::shared_ptr<const ImapStoreOptions> options_;
};

}  // namespace

std::unique_ptr<Application> MakeImapStore(std::vector<ImapAccount> accounts, ImapStoreOptions options) {
  // One options object is shared by every session, collection and folder built from this store.
  auto shared = std::make_shared<const ImapStoreOptions>(std::move(options));
  auto sessions = std::make_shared<std::vector<std::shared_ptr<AccountSession>>>();
  // Sessions keep the accounts' order, which AccountFolders uses for its indexes.
  for (ImapAccount& account : accounts)
    sessions->push_back(std::make_shared<AccountSession>(std::move(account), shared));
  return std::make_unique<ImapApplication>(std::move(sessions), std::move(shared));
}

std::unique_ptr<Application> MakeImapStore(std::vector<ImapAccount> accounts, const QString& cacheDir) {
  ImapStoreOptions options;
  // All other options keep their defaults.
  options.cacheDir = cacheDir;
  return MakeImapStore(std::move(accounts), std::move(options));
}

}  // namespace feedwell::mailstore::imap
