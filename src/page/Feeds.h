#pragma once

#include "common/Home.h"
#include "page/FeedEntry.h"

namespace feedwell {

// The feeds' files in the page's folder.
QString AtomFeedPath(const Home& home);  // <home>/Data/feed.atom
QString JsonFeedPath(const Home& home);  // <home>/Data/feed.json

// Writes Data/feed.atom, then Data/feed.json, each atomically and without a byte-order mark (which
// JSON forbids and XML does not need). Raises WriteError as a page write does; a feed not yet
// written then stays as it was.
void WriteFeeds(const Home& home, const FeedDocument& document);

}  // namespace feedwell
