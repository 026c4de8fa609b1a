#pragma once

#include <QString>

// Ids of the feeds and their entries: absolute URIs made only from what the mail store gives, so
// that the same message keeps its id whatever happens to the table.
namespace feedwell {

// The mid: URI of a Message-ID given without its angle brackets (RFC 2392): the id as UTF-8, with
// every byte that a URL does not allow, "/" (which the scheme reserves) and "%" percent-encoded;
// "@" and the other characters a URL allows stay as they are. Empty when the id is empty or longer
// than a header line may be (998 characters, RFC 5322), which no real Message-ID is: such a
// message is named by its MessageTagUri instead.
QString MidUri(const QString& messageId);

// A tag: URI (RFC 4151) naming a message by where the store keeps it: its store's identifier, its
// folder's entry identifier and its own entry identifier. Each part is percent-encoded whole, "/"
// included, so that different parts never give the same URI.
QString MessageTagUri(const QString& storeId, const QString& folderId, const QString& entryId);

// The feed's own id: a tag: URI of the folder it is made from, of another shape than any message's.
QString FeedTagUri(const QString& storeId, const QString& folderId);

}  // namespace feedwell
