#pragma once

#include <QString>

#include "common/Home.h"
#include "common/Host.h"
#include "page/FeedEntry.h"

namespace feedwell {

// Writes <home>/Data/index.html: the page header, then the record template filled for every row
// that host.RowsInViewOrder() gives (a fixed copy taken at the start); then the feeds
// Data/feed.atom and Data/feed.json from the same rows in the same order. Raises Error on failure
// and then leaves each file not yet written as it was; a base URL that cannot be used is refused
// before any file is written.
void GeneratePage(const Home& home, const QString& recordTemplate, Host& host, const FeedOptions& feeds = {});

}  // namespace feedwell
