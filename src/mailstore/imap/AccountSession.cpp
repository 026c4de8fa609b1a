#include "mailstore/imap/AccountSession.h"

#include <QDateTime>
#include <algorithm>
#include <functional>
#include <limits>

#include "common/Clock.h"
#include "mailstore/Charset.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/ModifiedUtf7.h"
#include "mailstore/imap/Passwords.h"
#include "mailstore/imap/TlsTransport.h"

namespace feedwell::mailstore::imap {
namespace {

constexpr size_t kMostCachedOrder = 4096;  // newest-first UIDs kept in the cache file per mailbox

QString DecodeName(const QByteArray& raw) {
  const QString decoded = DecodeModifiedUtf7(raw);
  return decoded.isNull() ? DecodeCharset(raw, QByteArray()) : decoded;
}

std::optional<MailboxInfo> ParseList(const Response& response) {
  if (response.kind != Response::Kind::Untagged || response.name != "LIST" || response.data.size() < 3)
    return std::nullopt;
  const Value& flags = response.data[0];
  const std::optional<QByteArray> name = response.data[2].Text();
  if (!flags.IsList() || !name || name->isEmpty()) return std::nullopt;
  MailboxInfo info;
  info.raw = name->compare("INBOX", Qt::CaseInsensitive) == 0 ? QByteArray("INBOX") : *name;
  const std::optional<QByteArray> delimiter = response.data[1].Text();
  info.delimiter = delimiter && delimiter->size() == 1 ? delimiter->at(0) : 0;
  for (const Value& flag : flags.items) {
    if (flag.Is("\\Noselect") || flag.Is("\\NonExistent")) info.selectable = false;
  }
  return info;
}

bool SameMailbox(const QByteArray& a, const QByteArray& b) {
  if (a.compare("INBOX", Qt::CaseInsensitive) == 0) return b.compare("INBOX", Qt::CaseInsensitive) == 0;
  return a == b;
}

struct MailboxState {
  QByteArray raw;
  quint32 uidValidity = 0;
  quint32 uidNext = 0;
  std::optional<quint32> count;
};

// "* STATUS name (MESSAGES 2 UIDNEXT 7 UIDVALIDITY 1)".
std::optional<MailboxState> ParseStatus(const Response& response) {
  if (response.kind != Response::Kind::Untagged || response.name != "STATUS" || response.data.size() < 2 ||
      !response.data[1].IsList())
    return std::nullopt;
  std::optional<QByteArray> name = response.data[0].Text();
  if (!name) return std::nullopt;
  MailboxState state;
  state.raw = *name;
  const std::vector<Value>& items = response.data[1].items;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    const std::optional<quint64> number = items[i + 1].Number();
    if (!number || *number > 0xFFFFFFFFu) continue;
    const auto value = static_cast<quint32>(*number);
    if (items[i].Is("MESSAGES")) state.count = value;
    if (items[i].Is("UIDNEXT")) state.uidNext = value;
    if (items[i].Is("UIDVALIDITY")) state.uidValidity = value;
  }
  return state;
}

quint32 CodeNumber(const Response& response) {
  bool ok = false;
  const quint64 value = response.codeData.trimmed().toULongLong(&ok);
  return ok && value <= 0xFFFFFFFFu ? static_cast<quint32>(value) : 0;
}

// The numbers of SEARCH or SORT answers, in the order sent, each once.
std::vector<quint32> Numbers(const Reply& reply, const char* name) {
  std::vector<quint32> numbers;
  std::set<quint32> seen;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != name) continue;
    for (const Value& value : response.data) {
      const std::optional<quint64> number = value.Number();
      if (!number || *number == 0 || *number > 0xFFFFFFFFu) continue;
      if (seen.insert(static_cast<quint32>(*number)).second) numbers.push_back(static_cast<quint32>(*number));
    }
  }
  return numbers;
}

struct Dated {
  quint64 seq;
  quint32 uid;
  qint64 date;
};

}  // namespace

AccountSession::AccountSession(ImapAccount account, std::shared_ptr<const ImapStoreOptions> options)
    : account_(std::move(account)), options_(std::move(options)) {}

AccountSession::~AccountSession() {
  try {
    SaveCache();
  } catch (...) {
  }
  Close();
}

void AccountSession::Fail(const Error& error) {
  failure_ = error.message();
  throw ConnectionError(error.message());
}

void AccountSession::CheckHealthy() const {
  if (failure_) throw ConnectionError(*failure_);
}

void AccountSession::Close() {
  if (connection_) connection_->Logout();
  connection_.reset();
  selected_.clear();
}

void AccountSession::Logon() {
  Close();
  failure_.reset();
  tree_.reset();
  treeIndex_.clear();
  fresh_.clear();
  failedMessages_.clear();
}

void AccountSession::Logoff() {
  SaveCache();
  Close();
  CheckHealthy();
}

ImapConnection& AccountSession::Connection() {
  CheckHealthy();
  if (connection_ && !connection_->broken()) return *connection_;
  connection_.reset();
  selected_.clear();
  try {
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
      if (!options_->signIn && account_.signInMethod != QLatin1String("password"))
        throw Error(QStringLiteral("%1 signs in with \"%2\", which this program cannot do")
                        .arg(account_.StoreName(), account_.signInMethod));
      std::unique_ptr<SignIn> signIn =
          options_->signIn
              ? options_->signIn(account_)
              : MakePasswordSignIn(account_, options_->password ? options_->password : LookUpPassword);
      signIn->Run(*connection);
    }
    connection_ = std::move(connection);
  } catch (const Error& error) {
    Fail(error);
  }
  return *connection_;
}

Reply AccountSession::Run(const ImapCommand& command) {
  ImapConnection& connection = Connection();
  try {
    Reply reply = connection.Run(command);
    NoteMailboxChanges(reply);
    return reply;
  } catch (const ConnectionError& error) {
    Fail(error);
  }
}

// Messages that arrive or go while a mailbox is open make its remembered order doubtful: the next
// run works it out again.
void AccountSession::NoteMailboxChanges(const Reply& reply) {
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
  if (cacheLoaded_) return;
  cacheLoaded_ = true;
  cache_ = LoadImapCache(ImapCachePath(options_->cacheDir, account_.url), account_.url);
}

void AccountSession::SaveCache() {
  if (!cacheLoaded_ || (!cacheChanged_ && touched_.empty())) return;
  for (auto& [raw, box] : cache_.mailboxes) {
    const auto touched = touched_.find(raw);
    if (touched != touched_.end()) {
      std::erase_if(box.messages, [&](const auto& entry) {
        return !entry.second.hasHeader || !touched->second.contains(entry.first);
      });
    }
    if (box.newest.size() > kMostCachedOrder) {
      box.newest.resize(kMostCachedOrder);
      box.newestComplete = false;
    }
  }
  SaveImapCache(ImapCachePath(options_->cacheDir, account_.url), account_.url, cache_);
  touched_.clear();
  cacheChanged_ = false;
}

QString AccountSession::DisplayName(const QByteArray& raw, char delimiter) const {
  if (!delimiter) return DecodeName(raw);
  QStringList levels;
  for (const QByteArray& level : raw.split(delimiter)) levels << DecodeName(level);
  return levels.join(u'/');
}

const std::vector<FolderNode>& AccountSession::Tree() {
  if (tree_) return *tree_;
  const Reply reply = Run(ImapCommand("LIST").String("").String("*"));
  if (!reply.ok())
    throw Error(QStringLiteral("%1 did not list the folders of %2: %3")
                    .arg(account_.host, account_.StoreName(), reply.ServerText()));
  std::vector<FolderNode> nodes;
  std::map<QByteArray, size_t> index;
  // A node for `info`, and for each parent the listing left out.
  std::function<size_t(const MailboxInfo&)> add = [&](const MailboxInfo& info) -> size_t {
    if (auto found = index.find(info.raw); found != index.end()) {
      if (!info.selectable) nodes[found->second].info.selectable = false;
      return found->second;
    }
    FolderNode node;
    node.info = info;
    const qsizetype cut = info.delimiter ? info.raw.lastIndexOf(info.delimiter) : -1;
    node.name = DecodeName(cut < 0 ? info.raw : info.raw.mid(cut + 1));
    if (node.name.isEmpty()) node.name = DecodeName(info.raw);
    const size_t at = nodes.size();
    nodes.push_back(std::move(node));
    index[info.raw] = at;
    if (cut > 0) {
      MailboxInfo parent{info.raw.left(cut), info.delimiter, false};
      if (!index.contains(parent.raw)) add(parent);
    }
    return at;
  };
  std::vector<MailboxInfo> listed;
  for (const Response& response : reply.data) {
    if (std::optional<MailboxInfo> info = ParseList(response)) listed.push_back(*info);
  }
  // Listed ones first, so a parent that is listed keeps its own flags.
  for (const MailboxInfo& info : listed) {
    if (auto found = index.find(info.raw); found != index.end()) {
      nodes[found->second].info = info;
    } else {
      add(info);
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MailboxInfo& info = nodes[i].info;
    const qsizetype cut = info.delimiter ? info.raw.lastIndexOf(info.delimiter) : -1;
    if (cut > 0) nodes[index.at(info.raw.left(cut))].children.push_back(i);
  }
  auto byName = [&](size_t a, size_t b) {
    const int order = nodes[a].name.compare(nodes[b].name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : nodes[a].info.raw < nodes[b].info.raw;
  };
  for (FolderNode& node : nodes) std::sort(node.children.begin(), node.children.end(), byName);
  treeIndex_ = std::move(index);
  tree_ = std::move(nodes);
  return *tree_;
}

std::vector<size_t> AccountSession::TreeRoots() {
  const std::vector<FolderNode>& nodes = Tree();
  std::vector<size_t> roots;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MailboxInfo& info = nodes[i].info;
    if (!info.delimiter || info.raw.lastIndexOf(info.delimiter) <= 0) roots.push_back(i);
  }
  std::sort(roots.begin(), roots.end(), [&](size_t a, size_t b) {
    const int order = nodes[a].name.compare(nodes[b].name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : nodes[a].info.raw < nodes[b].info.raw;
  });
  return roots;
}

std::optional<size_t> AccountSession::TreeNode(const QByteArray& raw) {
  Tree();
  const auto found = treeIndex_.find(raw);
  if (found == treeIndex_.end()) return std::nullopt;
  return found->second;
}

std::optional<MailboxInfo> AccountSession::FindMailbox(const QByteArray& raw) {
  // The state comes along where there is something to check it against; else EXAMINE tells it
  // when the mailbox is opened, and asking twice would cost the server twice.
  const bool withStatus = Connection().Has("LIST-STATUS") && Mailbox(raw).uidValidity != 0;
  ImapCommand list("LIST");
  list.String("").String(raw);
  if (withStatus) list.Atom("RETURN (STATUS (MESSAGES UIDNEXT UIDVALIDITY))");
  const Reply reply = Run(list);
  if (!reply.ok())
    throw Error(QStringLiteral("%1 did not list the folder %2: %3")
                    .arg(account_.host, DecodeName(raw), reply.ServerText()));
  std::optional<MailboxInfo> found;
  for (const Response& response : reply.data) {
    std::optional<MailboxInfo> info = ParseList(response);
    if (info && SameMailbox(info->raw, raw)) found = info;
  }
  if (!found) return std::nullopt;
  for (const Response& response : reply.data) {
    std::optional<MailboxState> state = ParseStatus(response);
    if (!state || !SameMailbox(state->raw, found->raw) || !state->count || !state->uidValidity) continue;
    ApplyState(found->raw, state->uidValidity, state->uidNext, *state->count);
    fresh_.insert(found->raw);
  }
  return found;
}

MailboxCache& AccountSession::Mailbox(const QByteArray& raw) {
  LoadCache();
  return cache_.mailboxes[raw];
}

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
  if (fresh_.contains(raw)) return Mailbox(raw);
  // Nothing remembered to check: the mailbox will be opened anyway, and EXAMINE tells the state.
  if (Mailbox(raw).uidValidity == 0) {
    Select(raw);
    return Mailbox(raw);
  }
  const Reply reply = Run(ImapCommand("STATUS").String(raw).Atom("(MESSAGES UIDNEXT UIDVALIDITY)"));
  if (!reply.ok())
    throw Error(QStringLiteral("cannot read the folder %1 of %2: %3")
                    .arg(DecodeName(raw), account_.StoreName(), reply.ServerText()));
  std::optional<MailboxState> state;
  for (const Response& response : reply.data) {
    if (std::optional<MailboxState> s = ParseStatus(response)) state = s;
  }
  if (!state || !state->count || !state->uidValidity)
    throw Error(
        QStringLiteral("%1 did not tell the state of the folder %2").arg(account_.host, DecodeName(raw)));
  ApplyState(raw, state->uidValidity, state->uidNext, *state->count);
  fresh_.insert(raw);
  return Mailbox(raw);
}

void AccountSession::Select(const QByteArray& raw) {
  if (selected_ == raw && connection_ && !connection_->broken()) return;
  selected_.clear();
  const Reply reply = Run(ImapCommand("EXAMINE").String(raw));
  if (!reply.ok())
    throw Error(QStringLiteral("cannot open the folder %1 of %2: %3")
                    .arg(DecodeName(raw), account_.StoreName(), reply.ServerText()));
  std::optional<quint32> exists;
  quint32 uidValidity = 0;
  quint32 uidNext = 0;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged) continue;
    if (response.name == "EXISTS" && response.number && *response.number <= 0xFFFFFFFFu)
      exists = static_cast<quint32>(*response.number);
    if (response.code == "UIDVALIDITY") uidValidity = CodeNumber(response);
    if (response.code == "UIDNEXT") uidNext = CodeNumber(response);
  }
  if (!exists || uidValidity == 0)
    throw Error(QStringLiteral("%1 opened the folder %2 without telling its message count and UIDVALIDITY")
                    .arg(account_.host, DecodeName(raw)));
  // Some servers leave UIDNEXT out here: keep the one STATUS told a moment ago when the count and
  // UIDVALIDITY agree. Were it stale, the next run would only work the order out again.
  const MailboxCache& known = Mailbox(raw);
  if (uidNext == 0 && fresh_.contains(raw) && known.uidValidity == uidValidity && known.count == *exists)
    uidNext = known.uidNext;
  ApplyState(raw, uidValidity, uidNext, *exists);
  fresh_.insert(raw);
  selected_ = raw;
}

// UID and INTERNALDATE of the messages in `set`. With sequence numbers first…last, every one of
// them must come: a server whose message count was wrong is caught here, before anything relies
// on it. Answers that lack a valid UID or date are left out.
static std::vector<Dated> ReadDates(const Reply& reply, quint64 firstSeq, quint64 lastSeq,
                                    std::set<quint64>* seqs) {
  std::vector<Dated> dated;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH" || !response.number) continue;
    const quint64 seq = *response.number;
    if (lastSeq && (seq < firstSeq || seq > lastSeq)) continue;
    if (seqs) seqs->insert(seq);
    const FetchItems items(response);
    const std::optional<quint32> uid = items.Uid();
    const Value* date = items.Find("INTERNALDATE");
    const std::optional<qint64> when = date && date->Text() ? ParseInternalDate(*date->Text()) : std::nullopt;
    if (uid && when) dated.push_back({seq, *uid, *when});
  }
  return dated;
}

void AccountSession::EnsureNewest(const QByteArray& raw, quint32 k) {
  {
    const MailboxCache& box = FreshMailbox(raw);
    if (box.newestComplete || box.newest.size() >= k) return;
  }
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  if (box.newestComplete || box.newest.size() >= k) return;
  const quint32 n = box.count;
  if (k >= n) {
    AllMessages(raw, true);
    return;
  }
  const quint64 first = n - k + 1;
  const Reply tail = Run(ImapCommand("FETCH")
                             .Atom(QByteArray::number(first) + ':' + QByteArray::number(n))
                             .Atom("(UID INTERNALDATE)"));
  if (!tail.ok())
    throw Error(QStringLiteral("%1 did not send the dates of the newest messages in %2: %3")
                    .arg(account_.host, DecodeName(raw), tail.ServerText()));
  std::set<quint64> seqs;
  std::vector<Dated> dated = ReadDates(tail, first, n, &seqs);
  if (seqs.size() < k)
    throw Error(
        QStringLiteral("%1 says the folder %2 holds %3 messages, but sent only %4 of the last %5; its "
                       "answers do not add up")
            .arg(account_.host, DecodeName(raw))
            .arg(n)
            .arg(seqs.size())
            .arg(k));
  qint64 oldest = std::numeric_limits<qint64>::max();
  quint32 oldestUid = 0;
  std::set<quint32> known;
  for (const Dated& d : dated) {
    if (d.date < oldest) {
      oldest = d.date;
      oldestUid = d.uid;
    }
    known.insert(d.uid);
    box.messages[d.uid].internalDate = d.date;
  }
  const bool sort = Connection().Has("SORT");
  // The messages that `criteria` finds, newest first: sorted by the server, or by their dates.
  auto candidates = [&](const QByteArray& criteria) {
    std::vector<quint32> order;
    if (sort) {
      const Reply sorted = Run(ImapCommand("UID SORT").Atom("(REVERSE ARRIVAL) US-ASCII " + criteria));
      if (!sorted.ok())
        throw Error(QStringLiteral("%1 did not sort the folder %2: %3")
                        .arg(account_.host, DecodeName(raw), sorted.ServerText()));
      return Numbers(sorted, "SORT");
    }
    const Reply found = Run(ImapCommand("UID SEARCH").Atom(criteria));
    if (!found.ok())
      throw Error(QStringLiteral("%1 did not search the folder %2: %3")
                      .arg(account_.host, DecodeName(raw), found.ServerText()));
    std::vector<Dated> all;
    std::vector<quint32> missing;
    for (quint32 uid : Numbers(found, "SEARCH")) {
      const auto message = box.messages.find(uid);
      if (message != box.messages.end() && message->second.internalDate) {
        all.push_back({0, uid, *message->second.internalDate});
      } else {
        missing.push_back(uid);
      }
    }
    if (!missing.empty()) {
      const Reply more = Run(ImapCommand("UID FETCH").Atom(SequenceSet(missing)).Atom("(UID INTERNALDATE)"));
      if (!more.ok())
        throw Error(QStringLiteral("%1 did not send message dates of %2: %3")
                        .arg(account_.host, DecodeName(raw), more.ServerText()));
      const std::set<quint32> wanted(missing.begin(), missing.end());
      std::set<quint32> added;
      for (const Dated& d : ReadDates(more, 0, 0, nullptr)) {
        if (!wanted.contains(d.uid) || !added.insert(d.uid).second) continue;
        all.push_back(d);
        box.messages[d.uid].internalDate = d.date;
      }
    }
    std::sort(all.begin(), all.end(), [](const Dated& a, const Dated& b) {
      return a.date != b.date ? a.date > b.date : a.uid > b.uid;
    });
    for (const Dated& d : all) order.push_back(d.uid);
    return order;
  };
  // Every message newer than the oldest of the last k is among the candidates. Where the server
  // offers WITHIN, YOUNGER asks for little more than those: the server's clock decides, so when
  // the oldest of the last k is not among the answers the clocks differ and SINCE asks again.
  std::vector<quint32> order;
  const qint64 now = ToQDateTime(Now()).toMSecsSinceEpoch();
  if (Connection().Has("WITHIN") && oldest <= now) {
    const qint64 seconds = (now - oldest) / 1000 + 3600;
    order = candidates("YOUNGER " + QByteArray::number(seconds));
    if (std::find(order.begin(), order.end(), oldestUid) == order.end()) order.clear();
  }
  if (order.empty()) {
    // SINCE compares days, in the message's zone or the server's: a day less covers any zone.
    const qint64 from = oldest == std::numeric_limits<qint64>::max() ? 0 : oldest;
    order =
        candidates("SINCE " + SearchDate(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).date().addDays(-1)));
  }
  box.newest = std::move(order);
  box.newestComplete = box.newest.size() >= n;
  cacheChanged_ = true;
}

std::vector<quint32> AccountSession::AllMessages(const QByteArray& raw, bool newestFirst) {
  FreshMailbox(raw);
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  std::vector<quint32> order;
  if (box.count > 0 && newestFirst && Connection().Has("SORT")) {
    const Reply sorted = Run(ImapCommand("UID SORT").Atom("(REVERSE ARRIVAL) US-ASCII ALL"));
    if (!sorted.ok())
      throw Error(QStringLiteral("%1 did not sort the folder %2: %3")
                      .arg(account_.host, DecodeName(raw), sorted.ServerText()));
    order = Numbers(sorted, "SORT");
  } else if (box.count > 0) {
    const Reply all =
        Run(ImapCommand("FETCH").Atom("1:" + QByteArray::number(box.count)).Atom("(UID INTERNALDATE)"));
    if (!all.ok())
      throw Error(QStringLiteral("%1 did not send the message dates of %2: %3")
                      .arg(account_.host, DecodeName(raw), all.ServerText()));
    std::vector<Dated> dated = ReadDates(all, 1, box.count, nullptr);
    std::sort(dated.begin(), dated.end(), [&](const Dated& a, const Dated& b) {
      if (!newestFirst) return a.seq < b.seq;
      return a.date != b.date ? a.date > b.date : a.uid > b.uid;
    });
    std::set<quint32> seen;
    for (const Dated& d : dated) {
      if (!seen.insert(d.uid).second) continue;
      order.push_back(d.uid);
      box.messages[d.uid].internalDate = d.date;
    }
  }
  // A server that announced more messages than it has is taken at its word no further.
  if (order.size() < box.count) box.count = static_cast<quint32>(order.size());
  if (newestFirst) {
    box.newest = order;
    box.newestComplete = true;
    cacheChanged_ = true;
  }
  return order;
}

const CachedMessage& AccountSession::Header(const QByteArray& raw, quint32 uid,
                                            const std::vector<quint32>& alsoUids) {
  touched_[raw].insert(uid);
  if (const auto failed = failedMessages_[raw].find(uid); failed != failedMessages_[raw].end())
    throw Error(failed->second);
  {
    const MailboxCache& box = Mailbox(raw);
    const auto found = box.messages.find(uid);
    if (found != box.messages.end() && found->second.hasHeader) return found->second;
  }
  const quint32 validity = Mailbox(raw).uidValidity;
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  if (box.uidValidity != validity)
    throw Error(QStringLiteral("the folder %1 was rebuilt on the server during the scan (its UIDVALIDITY "
                               "changed); scan again")
                    .arg(DecodeName(raw)));
  std::vector<quint32> uids{uid};
  std::map<quint32, QString>& failures = failedMessages_[raw];
  for (quint32 other : alsoUids) {
    const auto found = box.messages.find(other);
    if (other != uid && !failures.contains(other) &&
        (found == box.messages.end() || !found->second.hasHeader))
      uids.push_back(other);
  }
  const Reply reply =
      Run(ImapCommand("UID FETCH")
              .Atom(SequenceSet(uids))
              .Atom("(UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])"));
  if (!reply.ok()) throw Error(QStringLiteral("the server did not send it: %1").arg(reply.ServerText()));
  const std::set<quint32> wanted(uids.begin(), uids.end());
  std::set<quint32> answered;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH") continue;
    const FetchItems items(response);
    const std::optional<quint32> got = items.Uid();
    if (!got || !wanted.contains(*got) || !answered.insert(*got).second) continue;
    try {
      const Value* date = items.Find("INTERNALDATE");
      const std::optional<qint64> when =
          date && date->Text() ? ParseInternalDate(*date->Text()) : std::nullopt;
      if (!when) throw Error(QStringLiteral("the server sent no valid INTERNALDATE for it"));
      const Value* structure = items.Find("BODYSTRUCTURE");
      if (!structure) throw Error(QStringLiteral("the server sent no BODYSTRUCTURE for it"));
      const Value* header = items.FindPrefix("BODY[HEADER.FIELDS");
      if (!header) throw Error(QStringLiteral("the server sent no header for it"));
      CachedMessage message;
      message.textPart = ChooseTextPart(*structure);
      const MessageContent content = ReadMessageHeader(header->Text().value_or(QByteArray()));
      message.internalDate = when;
      if (content.date) message.sentOn = content.date->toMSecsSinceEpoch();
      message.subject = content.subject;
      message.sender = content.sender;
      message.hasHeader = true;
      box.messages[*got] = std::move(message);
      cacheChanged_ = true;
    } catch (const Error& error) {
      failures[*got] = error.message();
    }
  }
  for (quint32 missing : uids) {
    if (!answered.contains(missing))
      failures[missing] = QStringLiteral("the server sent nothing for it (was it deleted meanwhile?)");
  }
  if (const auto failed = failures.find(uid); failed != failures.end()) throw Error(failed->second);
  return box.messages.at(uid);
}

const CachedMessage& AccountSession::Body(const QByteArray& raw, quint32 uid) {
  constexpr qint64 kLargestText = 32LL * 1024 * 1024;
  Header(raw, uid, {});
  {
    const CachedMessage& message = Mailbox(raw).messages.at(uid);
    if (message.hasBody) return message;
    if (!message.textPart) {
      CachedMessage& blank = Mailbox(raw).messages.at(uid);
      blank.hasBody = true;
      return blank;
    }
    // Encoded text is up to a third larger than the text.
    if (message.textPart->size > kLargestText / 3 * 4 + 4096)
      throw Error(QStringLiteral("its text is larger than %1 MB").arg(kLargestText >> 20));
  }
  const quint32 validity = Mailbox(raw).uidValidity;
  Select(raw);
  if (Mailbox(raw).uidValidity != validity)
    throw Error(QStringLiteral("the folder %1 was rebuilt on the server during the scan (its UIDVALIDITY "
                               "changed); scan again")
                    .arg(DecodeName(raw)));
  CachedMessage& message = Mailbox(raw).messages.at(uid);
  const TextPart part = *message.textPart;
  bool binary =
      Connection().Has("BINARY") && (part.encoding == "base64" || part.encoding == "quoted-printable");
  auto fetch = [&](bool asBinary) {
    return Run(ImapCommand("UID FETCH")
                   .Number(uid)
                   .Atom((asBinary ? "(BINARY.PEEK[" : "(BODY.PEEK[") + part.section + "])"));
  };
  Reply reply = fetch(binary);
  if (!reply.ok() && binary) {  // the server could not decode it: take it as stored
    binary = false;
    reply = fetch(false);
  }
  if (!reply.ok())
    throw Error(QStringLiteral("the server did not send its text: %1").arg(reply.ServerText()));
  const QByteArray key = (binary ? "BINARY[" : "BODY[") + part.section + ']';
  const Value* content = nullptr;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH") continue;
    const FetchItems items(response);
    if (items.Uid() != uid) continue;
    if (const Value* found = items.Find(key) ? items.Find(key) : items.FindPrefix(key)) content = found;
    if (content) {
      const QString text = DecodePartText(content->Text().value_or(QByteArray()),
                                          binary ? "binary" : part.encoding, part.charset);
      if (text.size() > kLargestText)
        throw Error(QStringLiteral("its text is larger than %1 MB").arg(kLargestText >> 20));
      message.htmlBody = part.subtype == "html" ? text : PlainTextToHtml(text);
      message.hasBody = true;
      cacheChanged_ = true;
      return message;
    }
  }
  throw Error(QStringLiteral("the server sent no text for it"));
}

}  // namespace feedwell::mailstore::imap
