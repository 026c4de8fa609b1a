// Message bodies written to stall or exhaust the text extraction: each shape of the hostile-HTML
// benchmark converts at a small size (the test runner's timeout is the hang guard; the benchmark
// checks the time), and each bound keeps the text it must keep.
#include <gtest/gtest.h>

#include "page/BoundedParse.h"
#include "page/HtmlToText.h"
#include "page/NestingGuard.h"
#include "support/HostileHtml.h"

namespace feedwell {
namespace {

TEST(HostileHtml, EveryShapeConverts) {
  for (const hostile::Shape& shape : hostile::Shapes()) {
    const QByteArray html = shape.make(16 * 1024);
    const QString text = HtmlToText(QString::fromUtf8(html));
    EXPECT_LE(text.size(), 2 * html.size()) << shape.name;
  }
}

qsizetype Count(const QByteArray& html, const char* what) {
  return html.count(what);
}

// Each way of opening elements that the parser nests is counted against the limit; what is left
// out is the tags, never the text.
TEST(HostileHtml, NestingLimitCountsWhatTheParserNests) {
  struct Nesting {
    const char* what;
    QByteArray html;
    const char* tag;  // counted in the result
    qsizetype kept;
  };
  const Nesting cases[] = {
      {"self-closing non-void elements open", hostile::Repeat("<div/>", 600) + "x", "<div/>", 10},
      {"ruby text without ruby nests", hostile::Repeat("<rt>", 400) + "x", "<rt>", 10},
      {"quote that starts no value", "<div \"x>" + QByteArray("<div>").repeated(100) + "x", "<div", 10},
      {"empty comment", "<!-->" + QByteArray("<div>").repeated(100) + "x-->", "<div>", 10},
      {"HTML inside SVG's style", "<svg><style>" + QByteArray("<div>").repeated(100) + "x", "<div>", 10},
      {"end tag does not close across a block", QByteArray("<span><div></span>").repeated(100) + "x", "<div>",
       5},
      {"self-closing inside SVG is closed", "<svg>" + QByteArray("<path/>").repeated(100) + "x", "<path/>",
       100},
      {"foreign elements that HTML would close", "<svg>" + QByteArray("<td>").repeated(100) + "x", "<td>", 9},
      {"font without color, face or size stays in SVG",
       "<svg>" + QByteArray("<g><font x=1>").repeated(100) + "x", "<g>", 5},
      {"raw-text tags ignored inside a select",
       "<select><style><textarea></textarea>" + QByteArray("<div>").repeated(100) + "x", "<div>", 10},
  };
  for (const Nesting& c : cases) {
    const QByteArray limited = LimitNesting(c.html, 10);
    EXPECT_EQ(Count(limited, c.tag), c.kept) << c.what;
    EXPECT_TRUE(limited.endsWith("x") || limited.endsWith("x-->")) << c.what;
  }
}

TEST(HostileHtml, AttributesAndRootTagsBounded) {
  const QByteArray manyAttributes = hostile::Repeat(" a%1='v>'", 20000, "<div") + ">text";
  const QByteArray limited = LimitNesting(manyAttributes, 10);
  EXPECT_EQ(Count(limited, "='v>'"), kMaxAttributes);
  EXPECT_TRUE(limited.endsWith("'>text"));
  EXPECT_EQ(HtmlToText(QString::fromUtf8(manyAttributes)), QStringLiteral("text"));

  const QByteArray bodies = hostile::Repeat("<body a%1=1>", 5000) + "text";
  EXPECT_EQ(Count(LimitNesting(bodies, 10), "<body"), 8);
  EXPECT_EQ(HtmlToText(QString::fromUtf8(bodies)), QStringLiteral("text"));
}

// A parse that would take more memory than its budget is abandoned whole; the part is then read
// as text without markup.
TEST(HostileHtml, ParseBudget) {
  const QByteArray paragraphs = QByteArray("<p>x").repeated(20000);
  const BoundedDocument small(paragraphs, 256 * 1024);
  EXPECT_EQ(small.output(), nullptr);
  const BoundedDocument enough(paragraphs, 64 << 20);
  ASSERT_NE(enough.output(), nullptr);
  EXPECT_GT(enough.allocatedBytes(), 256u * 1024);

  EXPECT_EQ(
      StripMarkup("<style>p{}</style><p>a &amp; b</p><div>c<br>d</div><!--x-->e<script>f</script>1 < 2"),
      QByteArray("<pre>\na &amp; b\n\nc\nd\ne1 &lt; 2</pre>"));
  // Formatting elements that the parser reopens in every paragraph: the tree would grow with the
  // square of the input, so the part is read without markup, every paragraph's text kept.
  const QByteArray reopened = QByteArray("<b><i><u><s>").repeated(2000) + QByteArray("<p>y").repeated(40000);
  const QString text = VisibleText(QString::fromUtf8(reopened));
  EXPECT_EQ(text.count(u'y'), 40000);
}

// A body longer than one part is parsed part by part: the text of every part is there, in order,
// and the style sheets of the parts before still apply.
TEST(HostileHtml, LongBodyInParts) {
  const QByteArray body = "<style>.h{display:none}</style><p>first</p>" +
                          hostile::Repeat("<p>para %1</p>", 3 << 20) +
                          "<span class=h>hidden</span><p>end</p>";
  const QString text = VisibleText(QString::fromUtf8(body));
  EXPECT_TRUE(text.startsWith(QStringLiteral("first\r\n\r\npara 0\r\n\r\npara 1\r\n")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\nend")));
  EXPECT_FALSE(text.contains(QStringLiteral("hidden")));
  EXPECT_TRUE(text.contains(QStringLiteral("para 100000\r\n\r\npara 100001")));
}

}  // namespace
}  // namespace feedwell
