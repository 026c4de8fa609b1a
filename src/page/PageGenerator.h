#pragma once

#include <QString>
#include <functional>

#include "common/Home.h"
#include "common/Host.h"
#include "page/FeedEntry.h"

namespace feedwell {

// Names a sender's thumbnail file as it stands in Data/contacts (its letter case may differ from the
// sender's), or answers an empty string when there is none.
using ThumbnailNames = std::function<QString(const QString& address)>;

// Writes <home>/Data/index.html: the page header, then the record template filled for every row
// that host.RowsInViewOrder() gives (a fixed copy taken at the start); then the feeds
// Data/feed.atom and Data/feed.json from the same rows in the same order. Each record and entry
// refers to the thumbnail file that `thumbnailNames` names, or to the sender's address + ".bmp"
// when it names none. Raises Error on failure and then leaves each file not yet written as it was;
// a base URL that cannot be used is refused before any file is written.
void GeneratePage(const Home& home, const QString& recordTemplate, Host& host,
                  const ThumbnailNames& thumbnailNames, const FeedOptions& feeds = {});

}  // namespace feedwell
