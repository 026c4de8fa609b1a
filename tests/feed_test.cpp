// The pieces of the Atom and JSON feeds: text that XML allows, dates, ids, the base URL and links,
// and both documents made from hostile rows, read back by Qt's own XML and JSON parsers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <ctime>

#include "common/Clock.h"
#include "common/Error.h"
#include "page/AtomFeed.h"
#include "page/FeedEntry.h"
#include "page/FeedId.h"
#include "page/FeedLinks.h"
#include "page/FeedText.h"
#include "page/HtmlToText.h"
#include "page/JsonFeed.h"
#include "support/QtPrinters.h"

namespace feedwell {
namespace {

QString Utf16(std::initializer_list<char16_t> units) {
  return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

TEST(FeedText, DropsExactlyWhatXmlForbids) {
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("plain"), QStringLiteral("plain")},
      {QStringLiteral("tab\tline\nreturn\r."), QStringLiteral("tab\tline\nreturn\r.")},
      {Utf16({u'a', 0x0000, 0x0001, 0x0008, 0x000B, 0x000C, 0x001B, 0x001F, u'b'}), QStringLiteral("ab")},
      {Utf16({u'a', 0x007F, 0x0085, 0x009F, u'b'}), Utf16({u'a', 0x007F, 0x0085, 0x009F, u'b'})},  // allowed
      {Utf16({u'a', 0xD800, u'b'}), QStringLiteral("ab")},  // lone high
      {Utf16({u'a', 0xDC00, u'b'}), QStringLiteral("ab")},  // lone low
      {Utf16({0xDC00, 0xD800}), QString()},                 // reversed
      {Utf16({u'a', 0xD800}), QStringLiteral("a")},         // high at end
      {Utf16({0xD83D, 0xDE00, 0xD800, 0xD83D, 0xDE00}),
       Utf16({0xD83D, 0xDE00, 0xD83D, 0xDE00})},  // emoji kept
      {Utf16({u'a', 0xFFFE, 0xFFFF, 0xFFFD, u'b'}), Utf16({u'a', 0xFFFD, u'b'})},
      {Utf16({0x200F, 0x05E9, 0x202E, u'x'}), Utf16({0x200F, 0x05E9, 0x202E, u'x'})},  // bidi marks stay
      {QStringLiteral("]]> <![CDATA[ &amp;"), QStringLiteral("]]> <![CDATA[ &amp;")},  // escaped later
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutXmlForbidden(c.in), c.out) << c.in.toStdString();
}

// Local times become UTC, whatever the zone and the season; years RFC 3339 cannot write are held to
// its range.
TEST(FeedText, DatesAreRfc3339InUtc) {
  const QByteArray previous = qgetenv("TZ");
  qputenv("TZ", "Asia/Jerusalem");
  tzset();
  EXPECT_EQ(Rfc3339Utc(EncodeDateTime(2024, 1, 15, 12, 0, 0)), QStringLiteral("2024-01-15T10:00:00Z"));
  EXPECT_EQ(Rfc3339Utc(EncodeDateTime(2024, 7, 15, 12, 0, 0)), QStringLiteral("2024-07-15T09:00:00Z"));
  EXPECT_EQ(Rfc3339Utc(EncodeDateTime(2024, 1, 1, 1, 30, 5, 999)), QStringLiteral("2023-12-31T23:30:05Z"));
  EXPECT_EQ(Rfc3339Utc(-800000), QStringLiteral("0001-01-01T00:00:00Z"));
  EXPECT_EQ(Rfc3339Utc(5e6), QStringLiteral("9999-12-31T23:59:59Z"));
  EXPECT_EQ(Rfc3339Utc(1e300), QStringLiteral("9999-12-31T23:59:59Z"));
  EXPECT_EQ(Rfc3339Utc(-1e300), QStringLiteral("0001-01-01T00:00:00Z"));
  if (previous.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", previous);
  tzset();
}

// RFC 2392: the id without its brackets, with what a URL does not allow, "/" and "%" escaped; the
// URI gives the id back by unescaping.
TEST(FeedId, MidUriEscapesAsRfc2392Says) {
  const struct {
    QString id;
    QString uri;
  } cases[] = {
      {QStringLiteral("abc.123@example.com"), QStringLiteral("mid:abc.123@example.com")},
      {QStringLiteral("a/b%c d@x"), QStringLiteral("mid:a%2Fb%25c%20d@x")},
      {QStringLiteral("\"q\"<>#?[]{}|\\^`@x"),
       QStringLiteral("mid:%22q%22%3C%3E%23%3F%5B%5D%7B%7D%7C%5C%5E%60@x")},
      {QStringLiteral("$!&'()*+,;=:~-_.@x"), QStringLiteral("mid:$!&'()*+,;=:~-_.@x")},
      {QStringLiteral("été\u05E9@x"), QStringLiteral("mid:%C3%A9t%C3%A9%D7%A9@x")},
      {Utf16({u'a', 0x0001, u'@', u'x'}), QStringLiteral("mid:a%01@x")},
      {QString(), QString()},
      {QString(998, u'a'), QStringLiteral("mid:") + QString(998, u'a')},
      {QString(999, u'a'), QString()},  // longer than any header line: not a real Message-ID
  };
  for (const auto& c : cases) {
    const QString uri = MidUri(c.id);
    EXPECT_EQ(uri, c.uri) << c.id.toStdString();
    if (uri.isEmpty()) continue;
    EXPECT_TRUE(QUrl(uri, QUrl::StrictMode).isValid()) << uri.toStdString();
    for (const QChar ch : uri) EXPECT_LT(ch.unicode(), 0x7F) << uri.toStdString();
    EXPECT_EQ(QUrl::fromPercentEncoding(uri.mid(4).toLatin1()), c.id);
  }
}

TEST(FeedId, TagUrisKeepTheirPartsApart) {
  EXPECT_EQ(MessageTagUri(QStringLiteral("Mail"), QStringLiteral(".Work"), QStringLiteral("1710.M1P2.host")),
            QStringLiteral("tag:feedwell.invalid,2026:Mail/.Work/1710.M1P2.host"));
  EXPECT_EQ(
      MessageTagUri(QStringLiteral("imaps://me@host"), QStringLiteral("In box/Ü"), QStringLiteral("7:12")),
      QStringLiteral("tag:feedwell.invalid,2026:imaps%3A%2F%2Fme%40host/In%20box%2F%C3%9C/7%3A12"));
  const QString parts[][3] = {{QStringLiteral("a/b"), QStringLiteral("c"), QStringLiteral("d")},
                              {QStringLiteral("a"), QStringLiteral("b/c"), QStringLiteral("d")},
                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c/d")},
                              {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c%2Fd")}};
  QStringList uris;
  for (const auto& p : parts) uris << MessageTagUri(p[0], p[1], p[2]);
  uris << FeedTagUri(QStringLiteral("a"), QStringLiteral("b/c/d"));
  uris.removeDuplicates();
  EXPECT_EQ(uris.size(), 5) << uris.join(u' ').toStdString();
  for (const QString& uri : uris) EXPECT_TRUE(QUrl(uri, QUrl::StrictMode).isValid()) << uri.toStdString();
}

TEST(FeedLinks, BaseUrlIsCheckedAndPutInOneForm) {
  const struct {
    const char* in;
    const char* out;  // nullptr: refused with a message containing `reason`
    const char* reason;
  } cases[] = {
      {"https://example.com/mail/", "https://example.com/mail/", ""},
      {"  https://example.com/mail  ", "https://example.com/mail/", ""},
      {"HTTPS://Example.COM/mail/index.html", "https://example.com/mail/", ""},
      {"http://example.com", "http://example.com/", ""},
      {"http://example.com:8080/a b/ü/", "http://example.com:8080/a%20b/%C3%BC/", ""},
      {"http://bücher.example/", "http://xn--bcher-kva.example/", ""},
      {"", "", ""},
      {"ftp://example.com/", nullptr, "not an http or https address"},
      {"file:///srv/www/", nullptr, "not an http or https address"},
      {"example.com/mail", nullptr, "not an http or https address"},
      {"https:///mail/", nullptr, "no host"},
      {"https://example.com/mail/?page=1", nullptr, "query"},
      {"https://example.com/mail/?", nullptr, "query"},
      {"https://example.com/mail/#top", nullptr, "fragment"},
      {"https://me:secret@example.com/", nullptr, "user name"},
      {"http://exa mple.com/", nullptr, "cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out) {
      EXPECT_EQ(CheckedBaseUrl(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
      continue;
    }
    try {
      CheckedBaseUrl(QString::fromUtf8(c.in));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.in).trimmed())) << e.what();
    }
  }
}

TEST(FeedLinks, RelativeWithoutABaseAbsoluteWithOne) {
  const QString name = QStringLiteral("o'neil+news #1?%x y@ex.com.bmp");
  const FeedLinks relative;
  EXPECT_FALSE(relative.absolute());
  EXPECT_EQ(relative.Page(), QStringLiteral("index.html"));
  EXPECT_EQ(relative.Feed(QStringLiteral("feed.atom")), QString());
  EXPECT_EQ(relative.Thumbnail(name), QStringLiteral("contacts/o'neil+news%20%231%3F%25x%20y@ex.com.bmp"));

  const FeedLinks absolute(QStringLiteral("https://example.com/mail"));
  EXPECT_EQ(absolute.Page(), QStringLiteral("https://example.com/mail/index.html"));
  EXPECT_EQ(absolute.Feed(QStringLiteral("feed.json")), QStringLiteral("https://example.com/mail/feed.json"));
  EXPECT_EQ(absolute.Thumbnail(name),
            QStringLiteral("https://example.com/mail/contacts/o'neil+news%20%231%3F%25x%20y@ex.com.bmp"));
  // The link names the file: decoding it gives the name back.
  EXPECT_EQ(QUrl(absolute.Thumbnail(name)).fileName(), name);
  EXPECT_THROW(FeedLinks(QStringLiteral("gopher://example.com/")), Error);
}

TEST(FeedParagraphs, ThePagesParagraphsWithLineBreaksOfTheirOwn) {
  EXPECT_EQ(FeedParagraphs(QString(), QString()), QString());
  EXPECT_EQ(FeedParagraphs(QStringLiteral("one\r\n\r\ntwo"), QString()),
            QStringLiteral("<p class=\"msgbody\"  dir=\"ltr\"  >one<br>\n<br>\ntwo</p>"));
  EXPECT_EQ(FeedParagraphs(QStringLiteral("hello"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD")),
            QStringLiteral("<p class=\"msgbody\"  dir=\"ltr\"  >hello</p>"
                           "<p class=\"msgbody\"  dir=\"rtl\"  >\u05E9\u05DC\u05D5\u05DD</p>"));
  // Markup in the mail arrives escaped from the text extraction and stays text.
  const QString text = HtmlToText(QStringLiteral("<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; more</p>"));
  EXPECT_EQ(
      FeedParagraphs(text, QString()),
      QStringLiteral("<p class=\"msgbody\"  dir=\"ltr\"  >&#60;script&#62;alert(1)&#60;/script&#62; &amp; "
                     "more</p>"));
}

// Rows as hostile mail leaves them: markup, CDATA ends, controls, lone surrogates, replacement
// characters from invalid UTF-8, bidi marks, quotes; senders that are no address or no file name.
QVector<PageRow> HostileRows() {
  QVector<PageRow> rows;
  const auto add = [&rows](QString subject, QString from, QString body, QString id, DateTime sent) {
    PageRow row;
    row.Subject = std::move(subject);
    row.FromEmail = std::move(from);
    row.MsgContent = std::move(body);
    row.FeedID = std::move(id);
    row.SentON = sent;
    row.ReceivedDate = sent + 0.001;
    rows.append(row);
  };
  add(QStringLiteral("<b>Bold</b> & \"quoted\" ]]> <![CDATA[x]]>"), QStringLiteral("dana@example.com"),
      QStringLiteral("<p>Hi ]]> &amp; <i>you</i></p><script>evil()</script>"), MidUri(QStringLiteral("a@x")),
      EncodeDateTime(2024, 3, 5, 10, 0, 0));
  add(Utf16({u'c', 0x0001, 0x001B, u'[', u'2', u'J', 0xD800, u'd', 0xFFFE, 0xFFFD, 0x200F, 0x05E9}),
      Utf16({u'e', 0x0007, u'@', u'x'}),
      Utf16({u'<', u'p', u'>', u'l', 0x0000, 0xDC01, u'z', u'<', u'/', u'p', u'>'}),
      MidUri(QStringLiteral("b/c%d e@x")), EncodeDateTime(2024, 3, 6, 10, 0, 0));
  add(QString(), QStringLiteral("not an address"), QString(),
      MessageTagUri(QStringLiteral("Mail"), QStringLiteral("."), QStringLiteral("x:2,S")),
      EncodeDateTime(2024, 3, 4, 10, 0, 0));
  add(QStringLiteral("no id yet"), QStringLiteral("a@x"), QString(), QString(), EncodeDateTime(2025, 1, 1));
  add(QStringLiteral("same id twice"), QStringLiteral("../../etc@x"), QString(),
      MidUri(QStringLiteral("a@x")), EncodeDateTime(2025, 1, 1));
  return rows;
}

FeedDocument Build(const QVector<PageRow>& rows, const QString& baseUrl, int* leftOut = nullptr,
                   std::function<QString(const QString&)> senderName = {}) {
  FeedOptions options;
  options.senderName = std::move(senderName);
  options.baseUrl = baseUrl;
  options.title = QStringLiteral("Feedwell: In\u0001box <&>");
  options.id = FeedTagUri(QStringLiteral("Mail"), QStringLiteral("."));
  FeedBuilder builder(options);
  for (const PageRow& row : rows) {
    const QString text = HtmlToText(row.MsgContent);
    builder.Add(row, row.FromEmail + QStringLiteral(".bmp"), text, QString());
  }
  if (leftOut) *leftOut = builder.leftOut();
  return builder.Finish();
}

struct AtomEntryRead {
  QString id, title, name, email, published, content;
};

struct AtomRead {
  QString id, title, updated;
  QStringList links;  // "rel href"
  QVector<AtomEntryRead> entries;
};

// Reads the feed back with Qt's XML parser, failing the test on any error.
AtomRead ReadAtom(const QByteArray& bytes) {
  AtomRead feed;
  QXmlStreamReader xml(bytes);
  AtomEntryRead* entry = nullptr;
  QString in;  // the parent of the current text element
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    EXPECT_EQ(xml.namespaceUri(), QStringLiteral("http://www.w3.org/2005/Atom"));
    const QString name = xml.name().toString();
    if (name == u"entry") {
      feed.entries.append(AtomEntryRead());
      entry = &feed.entries.back();
    } else if (name == u"author") {
      in = name;
    } else if (name == u"link") {
      if (!entry)
        feed.links << xml.attributes().value(QStringLiteral("rel")).toString() + u' ' +
                          xml.attributes().value(QStringLiteral("href")).toString();
    } else if (name == u"id" || name == u"title" || name == u"updated" || name == u"published" ||
               name == u"name" || name == u"email" || name == u"content") {
      const QString text = xml.readElementText();
      if (!entry) {
        if (name == u"id") feed.id = text;
        if (name == u"title") feed.title = text;
        if (name == u"updated") feed.updated = text;
      } else if (name == u"id") {
        entry->id = text;
      } else if (name == u"title") {
        entry->title = text;
      } else if (name == u"name") {
        entry->name = text;
      } else if (name == u"email") {
        entry->email = text;
      } else if (name == u"published") {
        entry->published = text;
      } else if (name == u"content") {
        entry->content = text;
      }
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
  return feed;
}

TEST(FeedDocuments, HostileRowsGiveWellFormedFeedsThatKeepTheirText) {
  ScopedFixedClock clock(EncodeDateTime(2026, 1, 1));
  int leftOut = 0;
  const QVector<PageRow> rows = HostileRows();
  const FeedDocument document = Build(rows, QString(), &leftOut);
  EXPECT_EQ(leftOut, 2) << "the row without an id and the second with one id";

  const AtomRead atom = ReadAtom(AtomFeed(document));
  EXPECT_EQ(atom.id, QStringLiteral("tag:feedwell.invalid,2026:Mail/."));
  EXPECT_EQ(atom.title, QStringLiteral("Feedwell: Inbox <&>"));
  EXPECT_EQ(atom.updated, Rfc3339Utc(rows[1].SentON)) << "the newest entry's time";
  EXPECT_EQ(atom.links, QStringList{QStringLiteral("alternate index.html")}) << "no self link without a base";
  ASSERT_EQ(atom.entries.size(), 3);
  EXPECT_EQ(atom.entries[0].id, QStringLiteral("mid:a@x"));
  EXPECT_EQ(atom.entries[0].title, rows[0].Subject);
  EXPECT_EQ(atom.entries[0].name, QStringLiteral("dana@example.com"));
  EXPECT_EQ(atom.entries[0].email, QStringLiteral("dana@example.com"));
  EXPECT_EQ(atom.entries[0].published, Rfc3339Utc(rows[0].SentON));
  EXPECT_TRUE(atom.entries[0].content.startsWith(
      QStringLiteral("<img src=\"contacts/dana@example.com.bmp\" alt=\"\" width=\"70\" height=\"70\">")))
      << atom.entries[0].content.toStdString();
  EXPECT_TRUE(atom.entries[0].content.contains(QStringLiteral(">Hi ]]&#62; &amp; you</p>")))
      << atom.entries[0].content.toStdString();
  EXPECT_FALSE(atom.entries[0].content.contains(QStringLiteral("evil"))) << "scripts show no text";
  EXPECT_FALSE(atom.entries[0].content.contains(QStringLiteral("<i>")));

  EXPECT_EQ(atom.entries[1].id, QStringLiteral("mid:b%2Fc%25d%20e@x"));
  EXPECT_EQ(atom.entries[1].title, Utf16({u'c', u'[', u'2', u'J', u'd', 0xFFFD, 0x200F, 0x05E9}));
  EXPECT_EQ(atom.entries[1].name, QStringLiteral("e@x"));
  EXPECT_FALSE(atom.entries[1].content.contains(QStringLiteral("<img")))
      << "a control character names no file";
  // The NUL is dropped by the HTML parser, the lone surrogate by the text extraction or here.
  EXPECT_TRUE(atom.entries[1].content.contains(QRegularExpression(QStringLiteral(">l.?z</p>"))))
      << atom.entries[1].content.toStdString();

  EXPECT_EQ(atom.entries[2].title, QString());
  EXPECT_EQ(atom.entries[2].name, QStringLiteral("not an address"));
  EXPECT_EQ(atom.entries[2].email, QString()) << "only what looks like an address";
  EXPECT_EQ(atom.entries[2].content, QStringLiteral("<img src=\"contacts/not%20an%20address.bmp\" alt=\"\" "
                                                    "width=\"70\" height=\"70\">\n"));

  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(JsonFeed(document), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonObject feed = json.object();
  EXPECT_EQ(feed.value(u"version").toString(), QStringLiteral("https://jsonfeed.org/version/1.1"));
  EXPECT_EQ(feed.value(u"title").toString(), QStringLiteral("Feedwell: Inbox <&>"));
  EXPECT_FALSE(feed.contains(u"home_page_url")) << "JSON Feed has no relative URLs";
  EXPECT_FALSE(feed.contains(u"feed_url"));
  const QJsonArray items = feed.value(u"items").toArray();
  ASSERT_EQ(items.size(), 3);
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QJsonObject item = items[i].toObject();
    EXPECT_EQ(item.value(u"id").toString(), atom.entries[i].id);
    EXPECT_EQ(item.value(u"title").toString(), atom.entries[i].title);
    EXPECT_EQ(item.value(u"date_published").toString(), atom.entries[i].published);
    EXPECT_EQ(item.value(u"date_modified").toString(), atom.entries[i].published);
    EXPECT_TRUE(atom.entries[i].content.endsWith(item.value(u"content_html").toString()));
    const QJsonObject author = item.value(u"authors").toArray().at(0).toObject();
    EXPECT_EQ(author.value(u"name").toString(), atom.entries[i].name);
    EXPECT_FALSE(author.contains(u"avatar"));
    EXPECT_FALSE(item.contains(u"url"));
  }
  EXPECT_TRUE(JsonFeed(document).startsWith("{\n  \"version\": ")) << "version first, for readers that sniff";
}

TEST(FeedDocuments, ABaseUrlMakesEveryLinkAbsolute) {
  const FeedDocument document = Build(HostileRows(), QStringLiteral("https://example.com/mail/"));
  const AtomRead atom = ReadAtom(AtomFeed(document));
  EXPECT_EQ(atom.links, (QStringList{QStringLiteral("alternate https://example.com/mail/index.html"),
                                     QStringLiteral("self https://example.com/mail/feed.atom")}));
  EXPECT_TRUE(atom.entries[0].content.startsWith(
      QStringLiteral("<img src=\"https://example.com/mail/contacts/dana@example.com.bmp\"")));

  const QJsonObject feed = QJsonDocument::fromJson(JsonFeed(document)).object();
  EXPECT_EQ(feed.value(u"home_page_url").toString(), QStringLiteral("https://example.com/mail/index.html"));
  EXPECT_EQ(feed.value(u"feed_url").toString(), QStringLiteral("https://example.com/mail/feed.json"));
  const QJsonObject first = feed.value(u"items").toArray().at(0).toObject();
  EXPECT_EQ(first.value(u"url").toString(), QStringLiteral("https://example.com/mail/index.html"));
  EXPECT_EQ(first.value(u"authors").toArray().at(0).toObject().value(u"avatar").toString(),
            QStringLiteral("https://example.com/mail/contacts/dana@example.com.bmp"));
  const QJsonObject second = feed.value(u"items").toArray().at(1).toObject();
  EXPECT_FALSE(second.value(u"authors").toArray().at(0).toObject().contains(u"avatar"))
      << "an address with a control character names no file";
}

TEST(FeedDocuments, NoRowsGiveFeedsWithoutEntries) {
  const DateTime now = EncodeDateTime(2026, 2, 3, 4, 5, 6);
  ScopedFixedClock clock(now);
  const FeedDocument document = Build({}, QString());
  const AtomRead atom = ReadAtom(AtomFeed(document));
  EXPECT_TRUE(atom.entries.isEmpty());
  EXPECT_EQ(atom.updated, Rfc3339Utc(now)) << "the time of the generation";
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(JsonFeed(document), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_TRUE(json.object().value(u"items").isArray());
  EXPECT_TRUE(json.object().value(u"items").toArray().isEmpty());
}

// The contacts' name of a sender becomes the author's name, its address the author's e-mail; a
// sender the contacts do not name keeps the address as the name.
TEST(FeedDocuments, AuthorsCarryTheContactsName) {
  QVector<PageRow> rows(2);
  rows[0].FromEmail = QStringLiteral("Dana@Example.com");
  rows[0].FeedID = MidUri(QStringLiteral("1@x"));
  rows[1].FromEmail = QStringLiteral("tom@example.com");
  rows[1].FeedID = MidUri(QStringLiteral("2@x"));
  const auto names = [](const QString& address) {
    return address.compare(QStringLiteral("dana@example.com"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("Dana Levi <&>\u0001")
               : QString();
  };
  const FeedDocument document = Build(rows, QString(), nullptr, names);
  const AtomRead atom = ReadAtom(AtomFeed(document));
  ASSERT_EQ(atom.entries.size(), 2);
  EXPECT_EQ(atom.entries[0].name, QStringLiteral("Dana Levi <&>"));
  EXPECT_EQ(atom.entries[0].email, QStringLiteral("Dana@Example.com"));
  EXPECT_EQ(atom.entries[1].name, QStringLiteral("tom@example.com"));
  EXPECT_EQ(atom.entries[1].email, QStringLiteral("tom@example.com"));
  const QJsonArray items = QJsonDocument::fromJson(JsonFeed(document)).object().value(u"items").toArray();
  EXPECT_EQ(items[0].toObject().value(u"authors").toArray()[0].toObject().value(u"name").toString(),
            QStringLiteral("Dana Levi <&>"));
}

}  // namespace
}  // namespace feedwell
