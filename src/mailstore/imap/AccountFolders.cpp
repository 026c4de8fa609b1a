// The folder tree and single mailboxes, as LIST shows them.
#include <algorithm>
#include <functional>

#include "mailstore/imap/AccountSession.h"
#include "mailstore/imap/Untagged.h"

namespace feedwell::mailstore::imap {

// Runs LIST "" "*" once per session and keeps the result in tree_, so every later call returns the
// same vector without asking the server again. Nodes refer to each other only by index into that
// vector.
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
    // A name already in the tree is reused rather than added twice; if the caller marks it
    // unselectable, the stored node loses its selectable flag.
    if (auto found = index.find(info.raw); found != index.end()) {
      if (!info.selectable) nodes[found->second].info.selectable = false;
      return found->second;
    }
    FolderNode node;
    node.info = info;
    // The display name is the last segment after the delimiter: "INBOX/Work/Old" with '/' gives
    // "Old", and "INBOX/Work" becomes its parent.
    const qsizetype cut = info.delimiter ? info.raw.lastIndexOf(info.delimiter) : -1;
    node.name = DecodeMailboxName(cut < 0 ? info.raw : info.raw.mid(cut + 1));
    // A raw name that ends in the delimiter, such as "Work/", leaves an empty last segment, so the
    // whole name is shown instead.
    if (node.name.isEmpty()) node.name = DecodeMailboxName(info.raw);
    const size_t at = nodes.size();
    nodes.push_back(std::move(node));
    index[info.raw] = at;
    // Only cut > 0 creates a parent, so a name that starts with the delimiter gets no empty-named
    // parent. Missing parents are added as unselectable, recursively: listing only "a/b/c" also
    // creates "a/b" and "a".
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
    // A parent created earlier as a placeholder, because its child came first in the listing,
    // takes the flags the server lists for it.
    if (auto found = index.find(info.raw); found != index.end()) {
      nodes[found->second].info = info;
    } else {
      add(info);
    }
  }
  // Every node with cut > 0 has its parent in index, because add() created any missing one, so
  // index.at() finds it.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MailboxInfo& info = nodes[i].info;
    const qsizetype cut = info.delimiter ? info.raw.lastIndexOf(info.delimiter) : -1;
    if (cut > 0) nodes[index.at(info.raw.left(cut))].children.push_back(i);
  }
  // Sorts case-insensitively by display name and breaks ties by raw bytes, so the order is fully
  // determined.
  auto byName = [&](size_t a, size_t b) {
    const int order = nodes[a].name.compare(nodes[b].name, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : nodes[a].info.raw < nodes[b].info.raw;
  };
  for (FolderNode& node : nodes) std::sort(node.children.begin(), node.children.end(), byName);
  // treeIndex_ is set together with tree_, so TreeNode() can map a raw name to its position.
  treeIndex_ = std::move(index);
  tree_ = std::move(nodes);
  return *tree_;
}

// Roots are nodes with no delimiter, or whose only delimiter is at position 0; they are ordered as
// children are.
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
  // Called for its side effect: it fills treeIndex_ on first use. The lookup is byte-exact, unlike
  // the SameMailbox match in FindMailbox.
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
                    .arg(account_.host, DecodeMailboxName(raw), reply.ServerText()));
  std::optional<MailboxInfo> found;
  for (const Response& response : reply.data) {
    std::optional<MailboxInfo> info = ParseList(response);
    // When several responses match, the last one wins.
    if (info && SameMailbox(info->raw, raw)) found = info;
  }
  if (!found) return std::nullopt;
  for (const Response& response : reply.data) {
    std::optional<MailboxState> state = ParseStatus(response);
    // Status is applied only when it has a message count and a non-zero UIDVALIDITY. fresh_ then
    // records that this mailbox's state came from this listing.
    if (!state || !SameMailbox(state->raw, found->raw) || !state->count || !state->uidValidity) continue;
    ApplyState(found->raw, state->uidValidity, state->uidNext, *state->count);
    fresh_.insert(found->raw);
  }
  return found;
}

}  // namespace feedwell::mailstore::imap
