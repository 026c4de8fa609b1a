#pragma once

#include <QString>
#include <QVector>

#include <functional>

#include "collection/MessageTable.h"
#include "common/Home.h"
#include "page/FeedEntry.h"
#include "settings/Configuration.h"

namespace feedwell {

// A record that a scan stored or met and that has no feed id yet, with what the store gave for it.
struct PendingFeedId {
  int index = 0;      // the record's index in the table
  QString messageId;  // the Message-ID, without angle brackets; empty when it has none
  QString tag;        // its MessageTagUri
};

// Gives each pending record its MessageID and its feed id, once; no record's id changes afterwards.
void AssignFeedIds(MessageTable& table, QVector<PendingFeedId> pending);

// The feeds' options from the configuration: its base URL, a title naming the scanned folder, and
// the folder's FeedTagUri as the feed's id.
FeedOptions FeedOptionsOf(const Configuration& config);

// The same, with the senders' names from the contacts runs of the home (ContactNamesOf).
FeedOptions FeedOptionsOf(const Configuration& config, const Home& home);

// The names of the contacts whose thumbnails the contacts runs made, by address without regard to
// letter case, as the sender filter matches them.
std::function<QString(const QString& address)> ContactNamesOf(const Home& home);

}  // namespace feedwell
