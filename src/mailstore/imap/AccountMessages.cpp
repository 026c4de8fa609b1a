// The order of a mailbox's messages (newest first by INTERNALDATE) and what the store reads of them.
#include <QDateTime>
#include <algorithm>
#include <limits>

#include "common/Clock.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/imap/AccountSession.h"
#include "mailstore/imap/Untagged.h"

namespace feedwell::mailstore::imap {

// Makes box.newest hold at least k UIDs, newest first, or the whole mailbox. The cache is checked
// before Select and again after it, because Select may update the count and the cached list.
void AccountSession::EnsureNewest(const QByteArray& raw, quint32 k) {
  {
    const MailboxCache& box = FreshMailbox(raw);
    if (box.newestComplete || box.newest.size() >= k) return;
  }
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  if (box.newestComplete || box.newest.size() >= k) return;
  const quint32 n = box.count;
  // When k covers the whole mailbox, the full newest-first order from AllMessages replaces the
  // partial search.
  if (k >= n) {
    AllMessages(raw, true);
    return;
  }
  // The sequence numbers of the last k messages: with n = 500 and k = 20, first = 481, so 481:500
  // asks for 20 messages.
  const quint64 first = n - k + 1;
  const Reply tail = Run(ImapCommand("FETCH")
                             .Atom(QByteArray::number(first) + ':' + QByteArray::number(n))
                             .Atom("(UID INTERNALDATE)"));
  if (!tail.ok())
    throw Error(QStringLiteral("%1 did not send the dates of the newest messages in %2: %3")
                    .arg(account_.host, DecodeMailboxName(raw), tail.ServerText()));
  std::set<quint64> seqs;
  std::vector<Dated> dated = ReadDates(tail, first, n, &seqs);
  // ReadDates collects the distinct sequence numbers in range into seqs. Fewer than k means the
  // server's count and its answers disagree, so the scan stops rather than trusting either.
  if (seqs.size() < k)
    throw Error(
        QStringLiteral("%1 says the folder %2 holds %3 messages, but sent only %4 of the last %5; its "
                       "answers do not add up")
            .arg(account_.host, DecodeMailboxName(raw))
            .arg(n)
            .arg(seqs.size())
            .arg(k));
  // The oldest of the last k is both the search threshold and the probe UID (oldestUid). Each date
  // is also cached, so the SEARCH path below need not fetch it again.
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
      // REVERSE ARRIVAL orders by INTERNALDATE, newest first, and the server's order is taken as
      // it comes.
      const Reply sorted = Run(ImapCommand("UID SORT").Atom("(REVERSE ARRIVAL) US-ASCII " + criteria));
      if (!sorted.ok())
        throw Error(QStringLiteral("%1 did not sort the folder %2: %3")
                        .arg(account_.host, DecodeMailboxName(raw), sorted.ServerText()));
      return Numbers(sorted, "SORT");
    }
    const Reply found = Run(ImapCommand("UID SEARCH").Atom(criteria));
    if (!found.ok())
      throw Error(QStringLiteral("%1 did not search the folder %2: %3")
                      .arg(account_.host, DecodeMailboxName(raw), found.ServerText()));
    std::vector<Dated> all;
    std::vector<quint32> missing;
    // UIDs whose dates are already cached are used directly; the rest are fetched together in one
    // UID FETCH.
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
                        .arg(account_.host, DecodeMailboxName(raw), more.ServerText()));
      const std::set<quint32> wanted(missing.begin(), missing.end());
      std::set<quint32> added;
      for (const Dated& d : ReadDates(more, 0, 0, nullptr)) {
        // Only UIDs that were asked for are taken, each once; extra or repeated FETCH responses
        // are ignored.
        if (!wanted.contains(d.uid) || !added.insert(d.uid).second) continue;
        all.push_back(d);
        box.messages[d.uid].internalDate = d.date;
      }
    }
    // Newest date first; equal dates put the higher UID first.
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
    // The age of the oldest message in seconds plus an hour of slack: a message 2 days old gives
    // 172800 + 3600 = 176400.
    const qint64 seconds = (now - oldest) / 1000 + 3600;
    order = candidates("YOUNGER " + QByteArray::number(seconds));
    // If the probe message is missing, the server's clock disagrees with ours, so the YOUNGER
    // answer is dropped and the SINCE search below runs.
    if (std::find(order.begin(), order.end(), oldestUid) == order.end()) order.clear();
  }
  if (order.empty()) {
    // SINCE compares days, in the message's zone or the server's: a day less covers any zone.
    const qint64 from = oldest == std::numeric_limits<qint64>::max() ? 0 : oldest;
    order =
        candidates("SINCE " + SearchDate(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).date().addDays(-1)));
  }
  box.newest = std::move(order);
  // The list counts as complete only when it covers all n messages. cacheChanged_ records that the
  // mailbox cache was modified.
  box.newestComplete = box.newest.size() >= n;
  cacheChanged_ = true;
}

// Returns every UID of the mailbox, newest first or in sequence order. With SORT this takes one
// command; otherwise all dates are fetched and sorted locally.
std::vector<quint32> AccountSession::AllMessages(const QByteArray& raw, bool newestFirst) {
  FreshMailbox(raw);
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  std::vector<quint32> order;
  if (box.count > 0 && newestFirst && Connection().Has("SORT")) {
    const Reply sorted = Run(ImapCommand("UID SORT").Atom("(REVERSE ARRIVAL) US-ASCII ALL"));
    if (!sorted.ok())
      throw Error(QStringLiteral("%1 did not sort the folder %2: %3")
                      .arg(account_.host, DecodeMailboxName(raw), sorted.ServerText()));
    order = Numbers(sorted, "SORT");
  } else if (box.count > 0) {
    const Reply all =
        Run(ImapCommand("FETCH").Atom("1:" + QByteArray::number(box.count)).Atom("(UID INTERNALDATE)"));
    if (!all.ok())
      throw Error(QStringLiteral("%1 did not send the message dates of %2: %3")
                      .arg(account_.host, DecodeMailboxName(raw), all.ServerText()));
    std::vector<Dated> dated = ReadDates(all, 1, box.count, nullptr);
    std::sort(dated.begin(), dated.end(), [&](const Dated& a, const Dated& b) {
      // Without newestFirst the mailbox keeps its sequence order.
      if (!newestFirst) return a.seq < b.seq;
      return a.date != b.date ? a.date > b.date : a.uid > b.uid;
    });
    std::set<quint32> seen;
    for (const Dated& d : dated) {
      // A UID the server sent twice is kept only once.
      if (!seen.insert(d.uid).second) continue;
      order.push_back(d.uid);
      box.messages[d.uid].internalDate = d.date;
    }
  }
  // A server that announced more messages than it has is taken at its word no further.
  if (order.size() < box.count) box.count = static_cast<quint32>(order.size());
  // Only a newest-first order is cached as box.newest; a sequence order is returned but not
  // stored.
  if (newestFirst) {
    box.newest = order;
    box.newestComplete = true;
    cacheChanged_ = true;
  }
  return order;
}

const CachedMessage& AccountSession::Header(const QByteArray& raw, quint32 uid,
                                            const std::vector<quint32>& alsoUids) {
  // touched_ records every UID asked for, including ones that fail.
  touched_[raw].insert(uid);
  // A failure recorded earlier is rethrown without another round trip to the server.
  if (const auto failed = failedMessages_[raw].find(uid); failed != failedMessages_[raw].end())
    throw Error(failed->second);
  {
    const MailboxCache& box = Mailbox(raw);
    const auto found = box.messages.find(uid);
    if (found != box.messages.end() && found->second.hasHeader) return found->second;
  }
  // The validity is captured before Select, so a mailbox rebuilt on the server is detected rather
  // than mixing UIDs from two generations.
  const quint32 validity = Mailbox(raw).uidValidity;
  Select(raw);
  MailboxCache& box = Mailbox(raw);
  if (box.uidValidity != validity)
    throw Error(QStringLiteral("the folder %1 was rebuilt on the server during the scan (its UIDVALIDITY "
                               "changed); scan again")
                    .arg(DecodeMailboxName(raw)));
  std::vector<quint32> uids{uid};
  std::map<quint32, QString>& failures = failedMessages_[raw];
  // Other UIDs ride along in the same fetch when they lack a header and have not already failed,
  // so a scan takes one round trip per batch instead of one per message.
  for (quint32 other : alsoUids) {
    const auto found = box.messages.find(other);
    if (other != uid && !failures.contains(other) &&
        (found == box.messages.end() || !found->second.hasHeader))
      uids.push_back(other);
  }
  // BODY.PEEK leaves the \Seen flag unchanged.
  const Reply reply = Run(
      ImapCommand("UID FETCH")
          .Atom(SequenceSet(uids))
          .Atom("(UID INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT MESSAGE-ID)])"));
  if (!reply.ok()) throw Error(QStringLiteral("the server did not send it: %1").arg(reply.ServerText()));
  const std::set<quint32> wanted(uids.begin(), uids.end());
  std::set<quint32> answered;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH") continue;
    const FetchItems items(response);
    const std::optional<quint32> got = items.Uid();
    // Skips responses without a UID, UIDs that were not asked for, and repeats.
    if (!got || !wanted.contains(*got) || !answered.insert(*got).second) continue;
    // Errors for one message are recorded in failures rather than thrown, so one broken message
    // does not sink the rest of the batch.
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
      message.messageId = content.messageId;
      message.hasHeader = true;
      box.messages[*got] = std::move(message);
      cacheChanged_ = true;
    } catch (const Error& error) {
      failures[*got] = error.message();
    }
  }
  // UIDs that got no answer are recorded as failed, so asking for them again throws at once.
  for (quint32 missing : uids) {
    if (!answered.contains(missing))
      failures[missing] = QStringLiteral("the server sent nothing for it (was it deleted meanwhile?)");
  }
  // Only the requested UID's failure is thrown here; the others surface when they are asked for
  // themselves.
  if (const auto failed = failures.find(uid); failed != failures.end()) throw Error(failed->second);
  return box.messages.at(uid);
}

const CachedMessage& AccountSession::Body(const QByteArray& raw, quint32 uid) {
  constexpr qint64 kLargestText = 32LL * 1024 * 1024;
  // Ensures the header and textPart are known, and throws that message's recorded failure if it
  // has one.
  Header(raw, uid, {});
  {
    const CachedMessage& message = Mailbox(raw).messages.at(uid);
    if (message.hasBody) return message;
    // A message with no text part gets an empty body, marked as fetched, so it is not examined
    // again.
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
                    .arg(DecodeMailboxName(raw)));
  CachedMessage& message = Mailbox(raw).messages.at(uid);
  const TextPart part = *message.textPart;
  // BINARY asks the server to undo the transfer encoding. It is used only for base64 and
  // quoted-printable parts, where decoding changes the bytes.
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
  // The item name the answer uses: section "1.2" gives "BODY[1.2]", or "BINARY[1.2]".
  const QByteArray key = (binary ? "BINARY[" : "BODY[") + part.section + ']';
  const Value* content = nullptr;
  for (const Response& response : reply.data) {
    if (response.kind != Response::Kind::Untagged || response.name != "FETCH") continue;
    const FetchItems items(response);
    if (items.Uid() != uid) continue;
    // The exact item is preferred; otherwise the first item whose name starts with the key is
    // used.
    if (const Value* found = items.Find(key) ? items.Find(key) : items.FindPrefix(key)) content = found;
    if (content) {
      const QString text = DecodePartText(content->Text().value_or(QByteArray()),
                                          binary ? "binary" : part.encoding, part.charset);
      // The decoded text is checked again, since the size check above looked only at the encoded
      // part size.
      if (text.size() > kLargestText)
        throw Error(QStringLiteral("its text is larger than %1 MB").arg(kLargestText >> 20));
      // HTML parts are kept as they are; plain text is converted to HTML.
      message.htmlBody = part.subtype == "html" ? text : PlainTextToHtml(text);
      message.hasBody = true;
      cacheChanged_ = true;
      return message;
    }
  }
  // Reached when no FETCH response for this UID carried the requested section.
  throw Error(QStringLiteral("the server sent no text for it"));
}

}  // namespace feedwell::mailstore::imap
