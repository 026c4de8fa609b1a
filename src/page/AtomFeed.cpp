/*
 * Writes a FeedDocument as Atom XML into a byte array through one QXmlStreamWriter. AtomFeed
 * writes the feed's own elements and links, then calls WriteEntry once for each entry in the
 * document's order. Each entry's content is HTML built by Content, which the writer escapes as
 * character data, as content of type "html" requires.
 */
#include "page/AtomFeed.h"

#include <QXmlStreamWriter>

#include "common/Text.h"

namespace feedwell {
namespace {

const QString kAtom = QStringLiteral("http://www.w3.org/2005/Atom");

// Writes one empty link element in the Atom namespace, with its three attributes in a fixed order.
void WriteLink(QXmlStreamWriter& xml, const QString& rel, const QString& type, const QString& href) {
  xml.writeEmptyElement(kAtom, QStringLiteral("link"));
  xml.writeAttribute(QStringLiteral("rel"), rel);
  xml.writeAttribute(QStringLiteral("type"), type);
  xml.writeAttribute(QStringLiteral("href"), href);
}

// The thumbnail address goes through HtmlEscape because it sits inside a quoted attribute of HTML
// built here; the paragraphs are appended as they are.
QString Content(const FeedEntry& entry) {
  QString html;
  if (!entry.thumbnail.isEmpty()) {
    html += QStringLiteral("<img src=\"") + HtmlEscape(entry.thumbnail) +
            QStringLiteral("\" alt=\"\" width=\"70\" height=\"70\">\n");
  }
  return html + entry.paragraphs;
}

void WriteEntry(QXmlStreamWriter& xml, const FeedEntry& entry, const FeedLinks& links) {
  xml.writeStartElement(kAtom, QStringLiteral("entry"));
  xml.writeTextElement(kAtom, QStringLiteral("id"), entry.id);
  xml.writeTextElement(kAtom, QStringLiteral("title"), entry.title);
  xml.writeStartElement(kAtom, QStringLiteral("author"));
  xml.writeTextElement(kAtom, QStringLiteral("name"), entry.author);
  // The email element is written only for a non-empty address; name is always written.
  if (!entry.authorEmail.isEmpty()) xml.writeTextElement(kAtom, QStringLiteral("email"), entry.authorEmail);
  xml.writeEndElement();
  xml.writeTextElement(kAtom, QStringLiteral("published"), entry.published);
  // Atom requires an updated time for each entry; here it repeats the published time.
  xml.writeTextElement(kAtom, QStringLiteral("updated"), entry.published);
  // Every entry links to the same page as the feed itself.
  WriteLink(xml, QStringLiteral("alternate"), QStringLiteral("text/html"), links.Page());
  xml.writeStartElement(kAtom, QStringLiteral("content"));
  xml.writeAttribute(QStringLiteral("type"), QStringLiteral("html"));
  xml.writeCharacters(Content(entry));
  xml.writeEndElement();
  xml.writeEndElement();
}

}  // namespace

QByteArray AtomFeed(const FeedDocument& document) {
  QByteArray bytes;
  // Writes into `bytes` in the writer's default UTF-8, with one-space indentation.
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(1);
  xml.writeStartDocument();
  // Declares the Atom namespace as the default, so elements written in it carry no prefix.
  xml.writeDefaultNamespace(kAtom);
  xml.writeStartElement(kAtom, QStringLiteral("feed"));
  xml.writeTextElement(kAtom, QStringLiteral("id"), document.id);
  xml.writeTextElement(kAtom, QStringLiteral("title"), document.title);
  xml.writeTextElement(kAtom, QStringLiteral("updated"), document.updated);
  xml.writeStartElement(kAtom, QStringLiteral("generator"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral(FEEDWELL_VERSION));
  xml.writeCharacters(QStringLiteral("Feedwell"));
  xml.writeEndElement();
  WriteLink(xml, QStringLiteral("alternate"), QStringLiteral("text/html"), document.links.Page());
  // The self link appears only when the document has a feed address for "feed.atom".
  if (const QString self = document.links.Feed(QStringLiteral("feed.atom")); !self.isEmpty())
    WriteLink(xml, QStringLiteral("self"), QStringLiteral("application/atom+xml"), self);
  for (const FeedEntry& entry : document.entries) WriteEntry(xml, entry, document.links);
  xml.writeEndElement();
  xml.writeEndDocument();
  return bytes;
}

}  // namespace feedwell
