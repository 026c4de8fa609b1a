/*
 * Places both feeds in the Data folder under the home and writes them from one document, the Atom
 * file before the JSON file.
 */
#include "page/Feeds.h"

#include "common/FileSystem.h"
#include "page/AtomFeed.h"
#include "page/JsonFeed.h"

namespace feedwell {

QString AtomFeedPath(const Home& home) {
  return home.Path(QStringLiteral("Data/feed.atom"));
}

QString JsonFeedPath(const Home& home) {
  return home.Path(QStringLiteral("Data/feed.json"));
}

void WriteFeeds(const Home& home, const FeedDocument& document) {
  WriteFileAtomically(AtomFeedPath(home), AtomFeed(document));
  WriteFileAtomically(JsonFeedPath(home), JsonFeed(document));
}

}  // namespace feedwell
