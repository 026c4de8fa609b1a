/*
 * Checks the base URL setting and brings it to one form, then resolves the feeds' links against
 * it: with a checked base every link is absolute, without one it is returned as given. The check
 * throws Error through Refuse, which never returns, so FeedLinks' constructor throws for a bad
 * setting.
 */
#include "page/FeedLinks.h"

#include "common/Error.h"

namespace feedwell {
namespace {

[[noreturn]] void Refuse(const QString& text, const QString& reason) {
  throw Error(QStringLiteral("The base URL \"%1\" cannot be used: %2. Give the public http or https address "
                             "of the folder that holds the page, such as https://example.com/mail/.")
                  .arg(text, reason));
}

}  // namespace

QString CheckedBaseUrl(const QString& text) {
  const QString given = text.trimmed();
  if (given.isEmpty()) return {};
  QUrl url(given, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid()) Refuse(given, url.errorString());
  if (scheme != u"http" && scheme != u"https")
    Refuse(given, QStringLiteral("it is not an http or https address"));
  if (url.host().isEmpty()) Refuse(given, QStringLiteral("it names no host"));
  if (!url.userInfo().isEmpty())
    Refuse(given, QStringLiteral("it carries a user name or password, which the feeds would publish"));
  if (url.hasQuery()) Refuse(given, QStringLiteral("it has a query (\"?…\"), which relative links drop"));
  if (url.hasFragment()) Refuse(given, QStringLiteral("it has a fragment (\"#…\")"));
  QString path = url.path(QUrl::FullyEncoded);
  // "/mail/index.html" loses its last ten characters and becomes "/mail/".
  if (path.endsWith(QLatin1String("/index.html"))) path.chop(int(qstrlen("index.html")));
  // The closing slash matters: resolving "feed.atom" against "/mail" replaces "mail", against
  // "/mail/" it is appended; an empty path becomes "/".
  if (!path.endsWith(u'/')) path += u'/';
  url.setScheme(scheme);
  url.setPath(path, QUrl::TolerantMode);
  return url.toString(QUrl::FullyEncoded);
}

FeedLinks::FeedLinks(const QString& baseUrl) {
  const QString checked = CheckedBaseUrl(baseUrl);
  // An empty setting leaves base_ empty, which is what absolute() tests.
  if (!checked.isEmpty()) base_ = QUrl(checked, QUrl::StrictMode);
}

QString FeedLinks::Feed(const QString& fileName) const {
  return absolute() ? Resolve(fileName) : QString();
}

QString FeedLinks::Thumbnail(const QString& fileName) const {
  return Resolve(QStringLiteral("contacts/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(fileName, "@!$&'()*+,;=")));
}

QString FeedLinks::Resolve(const QString& relative) const {
  if (!absolute()) return relative;
  return base_.resolved(QUrl(relative, QUrl::StrictMode)).toString(QUrl::FullyEncoded);
}

}  // namespace feedwell
