/*
 * Turns page rows into feed entries one at a time: every text is stripped of what XML forbids,
 * rows with an empty or already used id are counted instead of added, and the newest sent time is
 * kept for the feed's updated stamp. A builder is made per generation, given each row through Add,
 * then read through Finish, which copies the document.
 */
#include "page/FeedEntry.h"

#include "common/Clock.h"
#include "common/Text.h"
#include "page/FeedText.h"
#include "page/Paragraphs.h"

namespace feedwell {
namespace {

// Whether `address` can name a thumbnail file: the contacts run and the sender filter never use an
// address with a path separator, a NUL or a control character, nor "." or "..".
bool NamesAFile(const QString& address) {
  if (address.isEmpty() || address == u"." || address == u"..") return false;
  for (const QChar c : address) {
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

}  // namespace

FeedBuilder::FeedBuilder(const FeedOptions& options) {
  senderName_ = options.senderName;
  document_.links = FeedLinks(options.baseUrl);
  document_.id = WithoutXmlForbidden(options.id);
  document_.title = WithoutXmlForbidden(options.title);
}

void FeedBuilder::Add(const PageRow& row, const QString& thumbnailFile, const QString& first,
                      const QString& remainder) {
  // The id is cleaned before the check, so two ids that differ only in forbidden characters count
  // as one.
  const QString id = WithoutXmlForbidden(row.FeedID);
  if (id.isEmpty() || ids_.contains(id)) {
    ++leftOut_;
    return;
  }
  ids_.insert(id);
  FeedEntry entry;
  entry.id = id;
  entry.title = WithoutXmlForbidden(row.Subject);
  const QString address = WithoutXmlForbidden(row.FromEmail);
  const QString name = senderName_ ? WithoutXmlForbidden(senderName_(row.FromEmail)) : QString();
  // A name of blanks falls back to the address, and a blank address to the fixed text below.
  entry.author = Trim(name).isEmpty() ? address : name;
  if (Trim(entry.author).isEmpty()) entry.author = QStringLiteral("(unknown sender)");
  if (LooksLikeAddress(address)) entry.authorEmail = address;
  entry.published = Rfc3339Utc(row.SentON);
  // Tested on the raw address, not the cleaned one.
  if (NamesAFile(row.FromEmail)) entry.thumbnail = document_.links.Thumbnail(thumbnailFile);
  entry.paragraphs = WithoutXmlForbidden(FeedParagraphs(first, remainder));
  // The first entry sets newest_ whatever its time, so the default 0 never stands for a real sent
  // time.
  if (document_.entries.isEmpty() || row.SentON > newest_) newest_ = row.SentON;
  document_.entries.append(std::move(entry));
}

FeedDocument FeedBuilder::Finish() const {
  FeedDocument document = document_;
  document.updated = Rfc3339Utc(document.entries.isEmpty() ? Now() : newest_);
  return document;
}

QString FeedParagraphs(const QString& first, const QString& remainder) {
  QString html;
  if (!first.isEmpty()) html += BuildParagraphs(first);
  if (!remainder.isEmpty()) html += BuildParagraphs(remainder);
  return html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>\n"));
}

}  // namespace feedwell
