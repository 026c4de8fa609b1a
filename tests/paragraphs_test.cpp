/*
 * Tests the choice of direction for a line and the building of paragraphs from plain text.
 * DetectDirection returns a padded dir attribute, and the first Hebrew or ASCII letter decides it.
 * BuildParagraphs trims each line, turns TABs into blanks, treats CR, LF and CRLF line ends alike,
 * and gives each run of lines of one direction its own opening tag, closed by "</p>". Most cases
 * sit in tables that one loop checks, each tagged with its description so a failure names its
 * case.
 */
#include <gtest/gtest.h>

#include "page/HtmlToText.h"
#include "page/Paragraphs.h"

namespace feedwell {
namespace {

// Results are compared as exact strings, so these tags must match BuildParagraphs's output byte
// for byte, double blanks included; DetectDirection's result " dir=\"ltr\" " brings one blank on
// each side of the attribute.
const QString kLtr = QStringLiteral("<p class=\"msgbody\"  dir=\"ltr\"  >");
const QString kRtl = QStringLiteral("<p class=\"msgbody\"  dir=\"rtl\"  >");
const QString kHebrew = QStringLiteral(u"שלום");

struct DirectionCase {
  const char* what;
  QString line;
  bool rightToLeft;
};

// Only the letters from alef to tav count as Hebrew; points, maqaf and the code points just
// outside that range decide nothing. Accented Latin and Arabic are skipped rather than deciding,
// and a line with no deciding letter is left to right. Example: in "é abc" followed by Hebrew, é
// is skipped and "a" decides ltr.
TEST(DetectDirection, FirstHebrewOrAsciiLetterDecides) {
  const DirectionCase cases[] = {
      {"empty line", QString(), false},
      {"one Hebrew letter", QStringLiteral(u"א"), true},
      {"last Hebrew letter (tav)", QStringLiteral(u"ת"), true},
      {"final letter form", QStringLiteral(u"ך"), true},
      {"time of day", QStringLiteral("12:30 - 14:00!"), false},
      {"digits then Hebrew", QStringLiteral(u"2024 שנה"), true},
      {"Hebrew first, Latin later", QStringLiteral(u"שלום hello"), true},
      {"ASCII first, Hebrew later", QStringLiteral(u"hello שלום"), false},
      {"upper-case ASCII first", QStringLiteral(u"Z שלום"), false},
      {"accented Latin, then Hebrew", QStringLiteral(u"é שלום"), true},
      {"accented Latin, then ASCII", QStringLiteral(u"é abc שלום"), false},
      {"Arabic only", QStringLiteral(u"مرحبا"), false},
      {"Hebrew points and maqaf only", QStringLiteral(u"\u05B0\u05BE"), false},
      {"character just below alef", QStringLiteral(u"\u05CF"), false},
      {"character just above tav", QStringLiteral(u"\u05EB"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectDirection(c.line),
              c.rightToLeft ? QStringLiteral(" dir=\"rtl\" ") : QStringLiteral(" dir=\"ltr\" "))
        << c.what;
  }
}

struct ParagraphCase {
  const char* what;
  QString input;
  QString expected;
};

TEST(BuildParagraphs, GroupsLinesByDirection) {
  const QString crlf = QStringLiteral("\r\n");
  // An empty or blank-only input still yields a bare "</p>" with no opening tag, so callers always
  // get a closing tag.
  const ParagraphCase cases[] = {
      {"empty text", QString(), QStringLiteral("</p>")},
      {"blanks and line breaks only", QStringLiteral(" \r\n\t\n \r"), QStringLiteral("</p>")},
      {"single line", QStringLiteral("Hello"), kLtr + QStringLiteral("Hello</p>")},
      {"two Hebrew lines share a paragraph", kHebrew + crlf + kHebrew,
       kRtl + kHebrew + crlf + kHebrew + QStringLiteral("</p>")},
      {"TAB becomes a blank", QStringLiteral("a\tb"), kLtr + QStringLiteral("a b</p>")},
      {"TAB at a line's ends trimmed", QStringLiteral("\ta\t\r\nb"), kLtr + QStringLiteral("a\r\nb</p>")},
      {"line trimmed", QStringLiteral("  x  "), kLtr + QStringLiteral("x</p>")},
      {"upper-case paragraph tags folded", QStringLiteral("a\r\n<P>\r\nb"),
       kLtr + QStringLiteral("a<p>b</p>")},
      {"worked example", QStringLiteral("Hello\r\nworld\r\n\r\n") + kHebrew + QStringLiteral("\r\nok"),
       kLtr + QStringLiteral("Hello") + crlf + QStringLiteral("world") + crlf + QStringLiteral("</p>") +
           kRtl + kHebrew + QStringLiteral("</p>") + kLtr + QStringLiteral("ok</p>")},
      {"empty lines inside a paragraph stay, the one before the end goes", QStringLiteral("a\r\n\r\n\r\nb"),
       kLtr + QStringLiteral("a") + crlf + crlf + crlf + QStringLiteral("b</p>")},
  };
  // The streamed description tells which row of the table failed.
  for (const auto& c : cases) EXPECT_EQ(BuildParagraphs(c.input), c.expected) << c.what;
}

TEST(BuildParagraphs, NeutralLineIsLeftToRight) {
  // "12:00" has no letter, so it is left to right and opens a paragraph of its own between two
  // right-to-left lines.
  const QString crlf = QStringLiteral("\r\n");
  // Three lines, three paragraphs: a run of one direction ends as soon as a line of the other
  // direction comes.
  EXPECT_EQ(BuildParagraphs(kHebrew + crlf + QStringLiteral("12:00") + crlf + kHebrew),
            kRtl + kHebrew + QStringLiteral("</p>") + kLtr + QStringLiteral("12:00</p>") + kRtl + kHebrew +
                QStringLiteral("</p>"));
}

TEST(BuildParagraphs, LineEndsOfEveryKindGiveTheSameResult) {
  // The CRLF input is the reference; bare LF and bare CR must give the same string, and the check
  // for "\n\n" shows that LF line ends are not doubled.
  const QString crlf = BuildParagraphs(QStringLiteral("one\r\ntwo\r\n\r\n") + kHebrew);
  EXPECT_EQ(BuildParagraphs(QStringLiteral("one\ntwo\n\n") + kHebrew), crlf);
  EXPECT_EQ(BuildParagraphs(QStringLiteral("one\rtwo\r\r") + kHebrew), crlf);
  EXPECT_FALSE(crlf.contains(QStringLiteral("\n\n")));
}

TEST(BuildParagraphs, LongLinesStayWhole) {
  // The lengths sit just under, at and far past 4096, and each must come back as one line with no
  // break inserted.
  for (const int length : {4096, 4097, 5000, 100000}) {
    const QString line(length, QChar(u'x'));
    EXPECT_EQ(BuildParagraphs(line), kLtr + line + QStringLiteral("</p>")) << length;
  }
}

// Table cells reach the paragraph builder separated by TAB and must stay apart on the page.
TEST(BuildParagraphs, TableCellsStayApart) {
  const QString receipt = QStringLiteral(
      "<table><tr><td>Order</td><td>#1234</td></tr><tr><th>Total</th><td>$5.00</td></tr></table>");
  // Each row becomes one CRLF line, and the TAB between cells becomes a blank, so "Order" and
  // "#1234" stay apart instead of running together.
  EXPECT_EQ(BuildParagraphs(HtmlToText(receipt)), kLtr + QStringLiteral("Order #1234\r\nTotal $5.00</p>"));
}

}  // namespace
}  // namespace feedwell
