#pragma once

#include <QSet>
#include <QString>
#include <QVector>
#include <functional>

#include "common/Host.h"
#include "page/FeedId.h"
#include "page/FeedLinks.h"

namespace feedwell {

// What the feeds are made with besides the rows.
struct FeedOptions {
  QString baseUrl;  // the base URL setting; empty: links relative to the feeds
  QString title = QStringLiteral("Feedwell");
  // The name the contacts give a sender's address; empty, or unset, where none is known.
  std::function<QString(const QString& address)> senderName;
  QString id = FeedTagUri({}, {});  // the feed's own id: FeedTagUri of the scanned folder
};

// One message as both feeds write it. Every text is already free of what XML forbids.
struct FeedEntry {
  QString id;
  QString title;        // the subject
  QString author;       // the sender's name from the contacts, else the address; "(unknown sender)"
  QString authorEmail;  // the sender's address when it looks like one
  QString published;    // the sent time, RFC 3339 UTC
  QString thumbnail;    // the link to the sender's thumbnail; empty when the address names no file
  QString paragraphs;   // the message's text as HTML paragraphs, as the page shows them
};

struct FeedDocument {
  QString id;
  QString title;
  QString updated;  // the newest entry's time; the generation's time when there is none
  FeedLinks links;
  QVector<FeedEntry> entries;
};

// Collects the entries of one page generation, row by row in the page's order.
class FeedBuilder {
 public:
  // Raises Error when the base URL cannot be used, before anything is written.
  explicit FeedBuilder(const FeedOptions& options);

  // Adds the row's entry, with the thumbnail file and the same two parts of the message's text
  // that the page shows (as HtmlToText gives them, escaped). A row without a feed id (a message of an older
  // table that no scan has met since) and a row whose id the feed already holds are left out and counted.
  void Add(const PageRow& row, const QString& thumbnailFile, const QString& first, const QString& remainder);

  int leftOut() const { return leftOut_; }
  // The document with `updated` set.
  FeedDocument Finish() const;

 private:
  std::function<QString(const QString&)> senderName_;
  FeedDocument document_;
  QSet<QString> ids_;
  DateTime newest_ = 0;
  int leftOut_ = 0;
};

// The HTML of a message's text in a feed: the page's paragraphs of both parts, each line break
// also a <br>, since a feed reader has no style sheet that keeps line breaks. Lines end in LF alone,
// as an XML parser would make them anyway.
QString FeedParagraphs(const QString& first, const QString& remainder);

}  // namespace feedwell
