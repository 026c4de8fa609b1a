#include "page/FeedId.h"

#include <QUrl>

namespace feedwell {
namespace {

constexpr qsizetype kLongestMessageId = 998;

// The tagging entity. We own no domain name, and the page's public address can change, which must
// not change any id; the reserved top-level domain .invalid (RFC 2606) is one that nobody else can
// mint tags under, so these ids never meet another publisher's.
const QString kTagPrefix = QStringLiteral("tag:feedwell.invalid,2026:");

QString Encoded(const QString& part) {
  return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

}  // namespace

QString MidUri(const QString& messageId) {
  if (messageId.isEmpty() || messageId.size() > kLongestMessageId) return {};
  // Kept as they are: the URL characters that mean nothing special in a mid: URI.
  return QStringLiteral("mid:") + QString::fromLatin1(QUrl::toPercentEncoding(messageId, "!$&'()*+,;=:@"));
}

QString MessageTagUri(const QString& storeId, const QString& folderId, const QString& entryId) {
  return kTagPrefix + Encoded(storeId) + u'/' + Encoded(folderId) + u'/' + Encoded(entryId);
}

QString FeedTagUri(const QString& storeId, const QString& folderId) {
  return kTagPrefix + Encoded(storeId) + u'/' + Encoded(folderId);
}

}  // namespace feedwell
