#pragma once

#include <QString>
#include <QUrl>

namespace feedwell {

// The base URL setting checked and put in its one form: the public address of the folder that holds
// the page (Data/ on the web server), http or https, ending in "/". An address that ends in
// "/index.html" names the page itself and gives its folder. An empty text stays empty (no base
// URL). Raises Error saying what is wrong for an address that is not http(s), has no host, or
// carries a user name, a query or a fragment (which would not survive the links made from it).
QString CheckedBaseUrl(const QString& text);

// The links of the feeds. With a base URL every link is absolute; without one, links are relative to
// the feeds' own location, which is the page's folder.
class FeedLinks {
 public:
  // `baseUrl` as CheckedBaseUrl takes it (and checks it again: the setting may have been edited).
  explicit FeedLinks(const QString& baseUrl = {});

  bool absolute() const { return !base_.isEmpty(); }
  // The page, "index.html".
  QString Page() const { return Resolve(QStringLiteral("index.html")); }
  // A feed file of the page's folder ("feed.atom"); empty without a base URL, where a feed cannot
  // name its own address.
  QString Feed(const QString& fileName) const;
  // The thumbnail file `fileName` in contacts/, its name percent-encoded where a URL needs it.
  QString Thumbnail(const QString& fileName) const;

 private:
  QString Resolve(const QString& relative) const;

  QUrl base_;
};

}  // namespace feedwell
