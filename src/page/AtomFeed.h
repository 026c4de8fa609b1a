#pragma once

#include <QByteArray>

#include "page/FeedEntry.h"

namespace feedwell {

// The document as an Atom feed (RFC 4287) in UTF-8: the feed's id, title, updated time, generator
// and links (the page; itself, when it has an address), then one entry per message in the given
// order, each with its id, title, author (the address, also as the e-mail where it looks like one),
// published and updated times, a link to the page and the content as escaped HTML: the sender's
// thumbnail on top, then the paragraphs.
QByteArray AtomFeed(const FeedDocument& document);

}  // namespace feedwell
