/*
 * Builds a JSON Feed text by hand, as indented strings. Quoted escapes each string value, and
 * Members collects the "name": value pairs of one object. Item assembles one entry with a nested
 * authors array, and JsonFeed joins the items inside the top-level object and encodes it as UTF-8.
 * Each caller passes its indentation as a literal string, so that string must match the nesting
 * level where the object is placed.
 */
#include "page/JsonFeed.h"

namespace feedwell {
namespace {

// A JSON string: quotes and backslashes escaped; line breaks and TAB as \n, \r and \t; every other
// control character and the two line separators that JavaScript does not allow in a string as
// \uXXXX escapes.
QString Quoted(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'"' || u == u'\\') {
      out += u'\\';
      out += c;
    } else if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if (u == u'\t') {
      out += QStringLiteral("\\t");
    } else if (u < 0x20 || u == 0x2028 || u == 0x2029) {
      out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  out += u'"';
  return out;
}

// Writes the members of one object, in the order given, skipping those whose value is empty.
class Members {
 public:
  explicit Members(QString indent) : indent_(std::move(indent)) {}
  Members& Text(const char* name, const QString& value) { return Raw(name, Quoted(value), !value.isEmpty()); }
  Members& Raw(const char* name, const QString& json, bool present = true) {
    if (!present) return *this;
    // The separator goes only between members. If every member was skipped, the body stays empty
    // and Object prints "{", an empty line, then the closing brace.
    if (!body_.isEmpty()) body_ += QStringLiteral(",\n");
    body_ += indent_ + Quoted(QLatin1String(name)) + QStringLiteral(": ") + json;
    return *this;
  }
  QString Object(const QString& closingIndent) const {
    return QStringLiteral("{\n") + body_ + u'\n' + closingIndent + u'}';
  }

 private:
  QString indent_;
  QString body_;
};

QString Item(const FeedEntry& entry, const FeedLinks& links) {
  const QString avatar = links.absolute() ? entry.thumbnail : QString();
  const QString author = Members(QStringLiteral("          "))
                             .Text("name", entry.author)
                             .Text("avatar", avatar)
                             .Object(QStringLiteral("        "));
  // The authors array is written only when a name or an avatar is present, so there is never an
  // array holding an empty author object.
  const bool hasAuthor = !entry.author.isEmpty() || !avatar.isEmpty();
  return Members(QStringLiteral("      "))
      .Text("id", entry.id)
      .Text("url", links.absolute() ? links.Page() : QString())
      .Raw("title", Quoted(entry.title))
      .Raw("content_html", Quoted(entry.paragraphs))
      .Text("date_published", entry.published)
      .Text("date_modified", entry.published)
      .Raw("authors", QStringLiteral("[\n        ") + author + QStringLiteral("\n      ]"), hasAuthor)
      .Object(QStringLiteral("    "));
}

}  // namespace

QByteArray JsonFeed(const FeedDocument& document) {
  QString items;
  for (const FeedEntry& entry : document.entries) {
    items += items.isEmpty() ? QStringLiteral("\n    ") : QStringLiteral(",\n    ");
    items += Item(entry, document.links);
  }
  // With no entries the array closes straight after "[" as "[]". Otherwise the closing bracket
  // sits on its own line, indented two spaces.
  items += document.entries.isEmpty() ? QStringLiteral("]") : QStringLiteral("\n  ]");
  const QString json =
      Members(QStringLiteral("  "))
          .Text("version", QStringLiteral("https://jsonfeed.org/version/1.1"))
          .Raw("title", Quoted(document.title))
          .Text("home_page_url", document.links.absolute() ? document.links.Page() : QString())
          .Text("feed_url", document.links.Feed(QStringLiteral("feed.json")))
          .Raw("items", u'[' + items)
          .Object(QString());
  return (json + u'\n').toUtf8();
}

}  // namespace feedwell
