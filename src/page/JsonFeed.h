#pragma once

#include <QByteArray>

#include "page/FeedEntry.h"

namespace feedwell {

// The document as a JSON Feed 1.1 in UTF-8, "version" first so that readers that look at the start
// of a file know it: the title, then one item per message in the given order, each with its id,
// title, content_html (the paragraphs), published and modified times and its author (the address,
// with the thumbnail as the avatar). JSON Feed has no rule for relative URLs, so the page, the feed
// itself, the items' page link and the avatars are written only when the document's links are
// absolute (a base URL is set).
QByteArray JsonFeed(const FeedDocument& document);

}  // namespace feedwell
