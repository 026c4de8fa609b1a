#include "mailstore/imap/AccountSession.h"

#include "mailstore/imap/Passwords.h"
#include "mailstore/imap/TlsTransport.h"
#include "mailstore/imap/Untagged.h"

namespace feedwell::mailstore::imap {
namespace {

constexpr size_t kMostCachedOrder = 4096;  // newest-first UIDs kept in the cache file per mailbox

}  // namespace

AccountSession::AccountSession(ImapAccount account, std::shared_ptr<const ImapStoreOptions> options)
    : account_(std::move(account)), options_(std::move(options)) {}

// A destructor must not throw, so any exception from SaveCache is swallowed here; the connection
// is still closed after it.
AccountSession::~AccountSession() {
  try {
    SaveCache();
  } catch (...) {
  }
  Close();
}

// Whatever Error comes in, what goes out is a ConnectionError. The stored message makes
// CheckHealthy, and so every later Connection() call, fail for the rest of the run.
void AccountSession::Fail(const Error& error) {
  failure_ = error.message();
  throw ConnectionError(error.message());
}

void AccountSession::CheckHealthy() const {
  if (failure_) throw ConnectionError(*failure_);
}

// A new connection has no mailbox open, so selected_ is cleared along with the connection.
void AccountSession::Close() {
  if (connection_) connection_->Logout();
  connection_.reset();
  selected_.clear();
}

// The in-memory cache_ and touched_ are kept; only the per-run knowledge is dropped, so each
// mailbox is checked with the server again this run.
void AccountSession::Logon() {
  Close();
  failure_.reset();
  tree_.reset();
  treeIndex_.clear();
  fresh_.clear();
  failedMessages_.clear();
}

// The cache is saved before the stored failure is raised, so a failed run still keeps what it
// read.
void AccountSession::Logoff() {
  SaveCache();
  Close();
  CheckHealthy();
}

// Once this run has failed, no new connection is tried. A connection that has broken is dropped
// and built again from scratch.
ImapConnection& AccountSession::Connection() {
  CheckHealthy();
  if (connection_ && !connection_->broken()) return *connection_;
  connection_.reset();
  selected_.clear();
  try {
    // One deadline covers connecting, the greeting, STARTTLS and sign-in together, not each step
    // on its own.
    const QDeadlineTimer deadline(options_->connectTimeout);
    std::unique_ptr<Transport> transport =
        options_->connect
            ? options_->connect(account_, deadline)
            : ConnectTls({account_.host, account_.port, account_.implicitTls, account_.caFile}, deadline);
    auto connection =
        std::make_unique<ImapConnection>(std::move(transport), account_.host, options_->connection);
    const bool preauthenticated = connection->ReadGreeting(deadline);
    if (!account_.implicitTls) {
      if (preauthenticated)
        throw ConnectionError(QStringLiteral("%1 signed in before TLS could start; a connection without TLS "
                                             "is refused")
                                  .arg(account_.host));
      connection->StartTls(deadline);
    }
    if (!connection->encrypted())
      throw ConnectionError(
          QStringLiteral("the connection to %1 is not protected by TLS").arg(account_.host));
    if (!preauthenticated) {
      // Without a custom sign-in hook, only the "password" method can be carried out.
      if (!options_->signIn && account_.signInMethod != QLatin1String("password"))
        throw Error(QStringLiteral("%1 signs in with \"%2\", which this program cannot do")
                        .arg(account_.StoreName(), account_.signInMethod));
      std::unique_ptr<SignIn> signIn =
          options_->signIn
              ? options_->signIn(account_)
              : MakePasswordSignIn(account_, options_->password ? options_->password : LookUpPassword);
      signIn->Run(*connection);
    }
    // connection_ is set only after every step has succeeded, so a half-built connection is never
    // reused.
    connection_ = std::move(connection);
  } catch (const Error& error) {
    // Fail always throws, so the return below is reached only on success.
    Fail(error);
  }
  return *connection_;
}

// Only a ConnectionError marks the run as failed; other exceptions pass through and leave the
// connection usable.
Reply AccountSession::Run(const ImapCommand& command) {
  ImapConnection& connection = Connection();
  try {
    Reply reply = connection.Run(command);
    // Changes are noted for a NO or BAD reply as well, since untagged data can arrive with any
    // reply.
    NoteMailboxChanges(reply);
    return reply;
  } catch (const ConnectionError& error) {
    Fail(error);
  }
}

// Messages that arrive or go while a mailbox is open make its remembered order doubtful: the next
// run works it out again.
void AccountSession::NoteMailboxChanges(const Reply& reply) {
  // uidNext = 0 is the marker that ApplyState treats as a changed state, so the next state check
  // clears the newest-first order.
  if (selected_.isEmpty()) return;
  for (const Response& response : reply.data) {
    if (response.kind == Response::Kind::Untagged &&
        (response.name == "EXISTS" || response.name == "EXPUNGE" || response.name == "VANISHED")) {
      Mailbox(selected_).uidNext = 0;
      cacheChanged_ = true;
      return;
    }
  }
}

void AccountSession::LoadCache() {
  // The file is read at most once per session object, even when that read gave an empty cache.
  if (cacheLoaded_) return;
  cacheLoaded_ = true;
  cache_ = LoadImapCache(ImapCachePath(options_->cacheDir, account_.url), account_.url);
}

void AccountSession::SaveCache() {
  if (!cacheLoaded_ || (!cacheChanged_ && touched_.empty())) return;
  for (auto& [raw, box] : cache_.mailboxes) {
    const auto touched = touched_.find(raw);
    if (touched != touched_.end()) {
      // Only mailboxes read this run are pruned. Entries without a header, and entries this run
      // did not read, are dropped. For example, cached UIDs {5, 6, 7} with only 6 read leaves {6}.
      std::erase_if(box.messages, [&](const auto& entry) {
        return !entry.second.hasHeader || !touched->second.contains(entry.first);
      });
    }
    // A longer order is cut to its newest kNostCachedOrder UIDs and flagged incomplete, so it is
    // worked out again when more is needed.
    if (box.newest.size() > kMostCachedOrder) {
      box.newest.resize(kMostCachedOrder);
      box.newestComplete = false;
    }
  }
  // The return value is not checked: touched_ and the changed flag are reset even when the write
  // fails.
  SaveImapCache(ImapCachePath(options_->cacheDir, account_.url), account_.url, cache_);
  touched_.clear();
  cacheChanged_ = false;
}

// A delimiter of 0 means the name has no levels. For example, "INBOX.Work" with '.' becomes
// "INBOX/Work", with each level decoded separately.
QString AccountSession::DisplayName(const QByteArray& raw, char delimiter) const {
  if (!delimiter) return DecodeMailboxName(raw);
  QStringList levels;
  for (const QByteArray& level : raw.split(delimiter)) levels << DecodeMailboxName(level);
  return levels.join(u'/');
}

MailboxCache& AccountSession::Mailbox(const QByteArray& raw) {
  LoadCache();
  // operator[] creates an empty entry, with uidValidity 0, for a name not seen before, and that
  // entry is saved with the rest.
  return cache_.mailboxes[raw];
}

// A new UIDVALIDITY means the UIDs now name other messages, so everything is dropped, including
// this run's failures for that mailbox. With the same UIDVALIDITY but a different UIDNEXT or
// count, or no UIDNEXT, only the order is dropped. For example, cached 120/50 against STATUS
// 121/51 clears newest and keeps the message data.
void AccountSession::ApplyState(const QByteArray& raw, quint32 uidValidity, quint32 uidNext, quint32 count) {
  MailboxCache& box = Mailbox(raw);
  if (box.uidValidity != uidValidity) {
    box.messages.clear();
    box.newest.clear();
    box.newestComplete = false;
    failedMessages_.erase(raw);
  } else if (box.uidNext != uidNext || box.count != count || uidNext == 0) {
    box.newest.clear();
    box.newestComplete = false;
  }
  box.uidValidity = uidValidity;
  box.uidNext = uidNext;
  box.count = count;
  cacheChanged_ = true;
}

MailboxCache& AccountSession::FreshMailbox(const QByteArray& raw) {
  // The state is checked at most once per run for each mailbox.
  if (fresh_.contains(raw)) return Mailbox(raw);
  // Nothing remembered to check: the mailbox will be opened anyway, and EXAMINE tells the state.
  if (Mailbox(raw).uidValidity == 0) {
    Select(raw);
    return Mailbox(raw);
  }
  const Reply reply = Run(ImapCommand("STATUS").String(raw).Atom("(MESSAGES UIDNEXT UIDVALIDITY)"));
  if (!reply.ok())
    throw Error(QStringLiteral("cannot read the folder %1 of %2: %3")
                    .arg(DecodeMailboxName(raw), account_.StoreName(), reply.ServerText()));
  std::optional<MailboxState> state;
  for (const Response& response : reply.data) {
    // If the server sends several STATUS answers, the last one that parses wins.
    if (std::optional<MailboxState> s = ParseStatus(response)) state = s;
  }
  // The count must be present and UIDVALIDITY non-zero; UIDNEXT may be absent, and then ApplyState
  // drops the order.
  if (!state || !state->count || !state->uidValidity)
    throw Error(QStringLiteral("%1 did not tell the state of the folder %2")
                    .arg(account_.host, DecodeMailboxName(raw)));
  ApplyState(raw, state->uidValidity, state->uidNext, *state->count);
  fresh_.insert(raw);
  return Mailbox(raw);
}

void AccountSession::Select(const QByteArray& raw) {
  // The mailbox is opened again only when it is not already open on a working connection.
  if (selected_ == raw && connection_ && !connection_->broken()) return;
  // Clearing first makes NoteMailboxChanges ignore the EXISTS in EXAMINE's own reply, and leaves
  // no mailbox marked open if EXAMINE fails.
  selected_.clear();
  const Reply reply = Run(ImapCommand("EXAMINE").String(raw));
  if (!reply.ok())
    throw Error(QStringLiteral("cannot open the folder %1 of %2: %3")
                    .arg(DecodeMailboxName(raw), account_.StoreName(), reply.ServerText()));
  std::optional<quint32> exists;
  quint32 uidValidity = 0;
  quint32 uidNext = 0;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged) continue;
    // An EXISTS too large for 32 bits is ignored, which then fails the check below.
    if (response.name == "EXISTS" && response.number && *response.number <= 0xFFFFFFFFu)
      exists = static_cast<quint32>(*response.number);
    if (response.code == "UIDVALIDITY") uidValidity = CodeNumber(response);
    if (response.code == "UIDNEXT") uidNext = CodeNumber(response);
  }
  if (!exists || uidValidity == 0)
    throw Error(QStringLiteral("%1 opened the folder %2 without telling its message count and UIDVALIDITY")
                    .arg(account_.host, DecodeMailboxName(raw)));
  // Some servers leave UIDNEXT out here: keep the one STATUS told a moment ago when the count and
  // UIDVALIDITY agree. Were it stale, the next run would only work the order out again.
  const MailboxCache& known = Mailbox(raw);
  if (uidNext == 0 && fresh_.contains(raw) && known.uidValidity == uidValidity && known.count == *exists)
    uidNext = known.uidNext;
  ApplyState(raw, uidValidity, uidNext, *exists);
  fresh_.insert(raw);
  // selected_ is set only after the state has been applied, so later EXISTS or EXPUNGE replies are
  // charged to this mailbox.
  selected_ = raw;
}

}  // namespace feedwell::mailstore::imap
