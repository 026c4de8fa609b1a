/*
 * Pins down VisibleText, which gives the text a page shows, and HtmlToText, which adds escaping of
 * <, > and & and trims blank lines at the ends. Both are driven by tables of HTML inputs and
 * expected texts. Expected texts are written with \n and converted to CR LF by Crlf before
 * comparing. The hostile-input and truncation tests pin no exact output: they require the call to
 * return and a known piece of text to survive.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "page/HtmlToText.h"

namespace feedwell {
namespace {

// One table row. what labels a failure, html is the input, and text is the expected output before
// Crlf.
struct Case {
  const char* what;
  QString html;
  QString text;  // lines joined by \n here; the result uses CR LF
};

// Takes its argument by value so replace can work on the copy. For example, "a\n\nb" becomes
// "a\r\n\r\nb".
QString Crlf(QString text) {
  return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// Layout and visibility rules. Blocks get their own line and paragraphs an empty line between
// them. Cells are joined by a tab and rows by a line break. Elements hidden by attribute or CSS
// give no text. Input cut in a tag or an unfinished reference keeps the text before the cut;
// "&amp" without a semicolon still decodes, while "&l" stays literal.
TEST(VisibleText, RenderedTextRules) {
  const Case cases[] = {
      {"empty", QString(), QString()},
      {"line break element", QStringLiteral("one<br>two"), QStringLiteral("one\ntwo")},
      {"blocks on their own lines", QStringLiteral("a<div>b</div>c"), QStringLiteral("a\nb\nc")},
      {"paragraphs set apart", QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("a\n\nb")},
      {"nested blocks give one break", QStringLiteral("<div><div><p>a</p></div></div><div>b</div>"),
       QStringLiteral("a\n\nb")},
      {"white space collapsed", QStringLiteral("<div>  a \n\t b  </div>"), QStringLiteral("a b")},
      {"blank across inline elements", QStringLiteral("a <b> b</b> c"), QStringLiteral("a b c")},
      {"pre keeps white space", QStringLiteral("<pre>  a\n   b  </pre>"), QStringLiteral("  a\n   b  ")},
      {"textarea keeps white space", QStringLiteral("x<textarea>a  b\nc</textarea>"),
       QStringLiteral("xa  b\nc")},
      {"pre-line keeps breaks only", QStringLiteral("<div style='white-space:pre-line'> a   b \n c</div>"),
       QStringLiteral("a b\nc")},
      {"table cells and rows",
       QStringLiteral("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"),
       QStringLiteral("a\tb\nc\td")},
      {"hidden cell does not count",
       QStringLiteral("<table><tr><td>a</td><td style='display:none'>b</td></tr></table>x"),
       QStringLiteral("a\nx")},
      {"list items", QStringLiteral("<ul><li>one</li><li>two</li></ul>"), QStringLiteral("one\ntwo")},
      {"character references", QStringLiteral("&lt;&gt;&amp;&quot;&eacute;&#x5D0;&#65;"),
       QStringLiteral(u"<>&\"éאA")},
      {"no text from head, script, style, template",
       QStringLiteral(
           "<head><title>t</title><style>p{}</style></head><script>s()</script><template>x</template>body"),
       QStringLiteral("body")},
      {"noscript content is text", QStringLiteral("<noscript>shown</noscript>"), QStringLiteral("shown")},
      {"hidden attribute", QStringLiteral("a<div hidden>b</div>c"), QStringLiteral("ac")},
      {"display none in a style sheet",
       QStringLiteral("<style>.x{display:none}</style>a<span class=x>b</span>c"), QStringLiteral("ac")},
      {"inline style beats the sheet",
       QStringLiteral("<style>#i{display:none}</style><span id=i style='display:inline'>b</span>"),
       QStringLiteral("b")},
      {"important beats inline style",
       QStringLiteral("<style>#i{display:none!important}</style>a<span id=i style='display:inline'>b</span>"),
       QStringLiteral("a")},
      {"descendant selector",
       QStringLiteral("<style>.o .i{display:none}</style><div class=o><p><b class=i>x</b>y</p></div>"),
       QStringLiteral("y")},
      {"visibility hidden with visible child",
       QStringLiteral("<div style='visibility:hidden'>no <b style='visibility:visible'>yes</b></div>"),
       QStringLiteral("yes")},
      {"display block on inline", QStringLiteral("a<span style='display:block'>b</span>c"),
       QStringLiteral("a\nb\nc")},
      {"text-transform",
       QStringLiteral("<span style='text-transform:uppercase'>abc</span> "
                      "<span style='text-transform:capitalize'>big news</span>"),
       QStringLiteral("ABC Big News")},
      {"media query for small screens ignored",
       QStringLiteral("<style>@media (max-width:600px){.d{display:none}}</style><div class=d>wide</div>"),
       QStringLiteral("wide")},
      {"conditional comment", QStringLiteral("<!--[if mso]>outlook<![endif]-->all"), QStringLiteral("all")},
      {"cut in a tag", QStringLiteral("<p>kept</p><p>also <a href=\"http://x"),
       QStringLiteral("kept\n\nalso")},
      {"cut in a character reference", QStringLiteral("a &amp b &l"), QStringLiteral("a & b &l")},
  };
  // VisibleText returns decoded characters, unlike HtmlToText below, so "<" appears as is here.
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.html), Crlf(c.text)) << c.what;
}

// The selector matching: every combinator, condition and cascade rule, on matches and near misses.
TEST(VisibleText, StyleSheetSelectors) {
  // Worked example for "attribute conditions": only 3 (lang=english is not en or en-…), 8 (rel=ab
  // has no word b) and 0 (type=tt is not exactly t) stay visible, giving "380". For "later
  // sibling", only b 4 follows an i among its siblings; b 3 sits inside a span.
  const Case cases[] = {
      {"child", QStringLiteral("<style>div > b{display:none}</style><div><b>x</b><i><b>y</b></i></div>"),
       QStringLiteral("y")},
      {"next sibling", QStringLiteral("<style>h1 + p{display:none}</style><h1>a</h1><p>b</p><p>c</p>"),
       QStringLiteral("a\n\nc")},
      {"later sibling",
       QStringLiteral("<style>i ~ b{display:none}</style><b>1</b><i>2</i><span><b>3</b></span><b>4</b>"),
       QStringLiteral("123")},
      {"sibling that does not show still counts",
       QStringLiteral("<style>p + b{display:none}</style><p style='display:none'>x</p><b>y</b>z"),
       QStringLiteral("z")},
      {"long descendant chain",
       QStringLiteral("<style>span div div div div{display:none}</style>"
                      "<span><div><div><div><div>hidden</div></div></div></div></span>"
                      "<div><div><div><div>shown</div></div></div></div>"),
       QStringLiteral("shown")},
      {"chain needs every link in order",
       QStringLiteral("<style>.a .b .c{display:none}</style><div class=a><div class=c>x</div></div>"
                      "<div class=b><div class=c>y</div></div>"
                      "<div class=a><p class=b><span class=c>z</span>w</p></div>"),
       QStringLiteral("x\ny\n\nw")},
      {"descendant state ends with its element",
       QStringLiteral("<style>.o b{display:none}</style><div class=o><b>1</b></div><b>2</b>"),
       QStringLiteral("2")},
      {"mixed combinators",
       QStringLiteral(
           "<style>ul > li + li b{display:none}</style>"
           "<ul><li><b>1</b></li><li><i><b>2</b></i>3</li></ul><ol><li>4</li><li><b>5</b></li></ol>"),
       QStringLiteral("1\n3\n4\n5")},
      {"attribute conditions",
       QStringLiteral(
           "<style>[data-x]{display:none} [lang|=en]{display:none} [title^=ab]{display:none}"
           "[title$=yz]{display:none} [title*=mm]{display:none} [rel~=b]{display:none}"
           "[type=\"t\"]{display:none}</style>"
           "<span data-x>1</span><span lang=en-US>2</span><span lang=english>3</span>"
           "<span title=abc>4</span><span title=xyz>5</span><span title=lmmn>6</span>"
           "<span rel='a b c'>7</span><span rel=ab>8</span><span type=t>9</span><span type=tt>0</span>"),
       QStringLiteral("380")},
      {"id beats element name and class",
       QStringLiteral("<style>#i{display:none} span{display:inline} .c{display:block}</style>"
                      "<span id=i class=c>x</span>y"),
       QStringLiteral("y")},
      {"later rule of equal weight wins",
       QStringLiteral(
           "<style>.a{display:none}</style><style>.a{display:inline}</style><span class=a>x</span>"),
       QStringLiteral("x")},
      {"every class of a compound",
       QStringLiteral("<style>.a.b{display:none}</style><span class='b  a'>x</span><span class=a>y</span>"),
       QStringLiteral("y")},
      {"universal parent and id",
       QStringLiteral("<style>* > #k{display:none}</style><div><span id=k>x</span>y</div>"),
       QStringLiteral("y")},
      {"element gumbo does not know",
       QStringLiteral("<style>custom-tag{display:none}</style><custom-tag>x</custom-tag>y"),
       QStringLiteral("y")},
      {"selector list", QStringLiteral("<style>b, i{display:none}</style><b>1</b><i>2</i><u>3</u>"),
       QStringLiteral("3")},
      {"pseudo-class never matches", QStringLiteral("<style>b:hover{display:none}</style><b>x</b>"),
       QStringLiteral("x")},
      {"later declaration of a block wins, important first",
       QStringLiteral("<style>b{display:none!important;display:inline} i{display:none;display:inline}</style>"
                      "<b>1</b><i>2</i>"),
       QStringLiteral("2")},
      {"rows of row groups",
       QStringLiteral("<table><thead><tr><td>h</td></tr></thead><tbody><tr><td>b</td><td>c</td></tr>"
                      "</tbody></table>"),
       QStringLiteral("h\nb\tc")},
  };
  // Each case is labelled by its what string on failure.
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.html), Crlf(c.text)) << c.what;
}

// HtmlToText writes decoded < and > as &#60; and &#62;, and & as &amp;. So "&amp;amp;" decodes to
// the text "&amp;" and is escaped back to "&amp;amp;". Blank lines are trimmed at both ends but
// kept inside, and no-break spaces at the ends are kept.
TEST(HtmlToText, EscapesAndTrims) {
  const Case cases[] = {
      {"empty", QString(), QString()},
      {"angle brackets from references", QStringLiteral("a &lt;b&gt; c"), QStringLiteral("a &#60;b&#62; c")},
      {"ampersand escaped too", QStringLiteral("Tom &amp; Jerry"), QStringLiteral("Tom &amp; Jerry")},
      {"text that reads like a reference", QStringLiteral("&amp;amp;"), QStringLiteral("&amp;amp;")},
      {"blank lines at the ends removed, inside kept", QStringLiteral("<br><br> <p>a</p><br><br>b<br><br>"),
       QStringLiteral("a\n\n\n\nb")},
      {"no-break space at the ends stays", QStringLiteral("&nbsp;a&nbsp;"), QStringLiteral(u"\u00A0a\u00A0")},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), Crlf(c.text)) << c.what;
}

// Hostile and broken input: every case must return without crashing and keep the text before
// the damage.
TEST(HtmlToText, SurvivesHostileInput) {
  // Only a substring is required, since the output of damaged input is not fixed.
  struct Hostile {
    const char* what;
    QString html;
    QString mustContain;
  };
  // deepSpans nests 100,000 spans; deepMixed repeats a five-element group depth / 5 = 20,000
  // times, also 100,000 elements.
  const int depth = 100000;
  const QString deepSpans = QStringLiteral("<span>").repeated(depth) + QStringLiteral("deep");
  const QString deepMixed =
      QStringLiteral("<b><i><u><font><em>").repeated(depth / 5) + QStringLiteral("mixed");
  // QString::size counts UTF-16 units, so the loop stops at the first length of at least
  // 10,485,760.
  QString big;
  while (big.size() < 10 * 1024 * 1024)
    big += QStringLiteral("<p>Paragraph with <b>bold</b> text &amp; more.</p>\n");
  // The NUL case passes length 13 to fromUtf16 so the embedded NULs are kept. The frameset case
  // has an empty mustContain, so it checks only that the call returns.
  const Hostile cases[] = {
      {"100,000 nested inline elements", deepSpans, QStringLiteral("deep")},
      {"100,000 nested formatting elements", deepMixed, QStringLiteral("mixed")},
      {"10 MB body", big, QStringLiteral("Paragraph with bold text &amp; more.")},
      {"NUL characters", QString::fromUtf16(u"a\0b<p\0>c</p>", 13), QStringLiteral("a")},
      {"invalid UTF-8 decoded", QString::fromUtf8("ok \xff\xfe\xc3 text"), QStringLiteral("ok")},
      {"lone surrogates", QStringLiteral("ok ") + QChar(0xD800) + QStringLiteral(" x ") + QChar(0xDC00),
       QStringLiteral("ok")},
      {"unclosed comment", QStringLiteral("before<!-- never closed <p>x"), QStringLiteral("before")},
      {"unclosed style", QStringLiteral("before<style>p{display:none"), QStringLiteral("before")},
      {"broken CSS", QStringLiteral("<style>}{;;@media{{{ .a{display:</style>ok"), QStringLiteral("ok")},
      {"frameset", QStringLiteral("<frameset><frame src=x></frameset>"), QString()},
  };
  for (const Hostile& c : cases) {
    const QString text = HtmlToText(c.html);
    EXPECT_TRUE(text.contains(c.mustContain)) << c.what;
  }
}

// Every prefix of a real message (a body cut anywhere) converts without a crash and keeps the text
// of the part before the cut.
TEST(HtmlToText, EveryCutOfARealMessage) {
  QFile file(QStringLiteral(FEEDWELL_TEST_DATA "/html/bodies/outlook-desktop.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  // Steps seven characters at a time from the empty prefix up to the whole body, so cuts fall
  // inside tags, references and text alike.
  for (qsizetype cut = 0; cut <= html.size(); cut += 7) {
    const QString text = HtmlToText(html.left(cut));
    // The greeting is required only once the cut lies more than 12 characters past the start of
    // "Two points:". Shorter prefixes must only convert without crashing.
    if (cut > html.indexOf(QStringLiteral("Two points:")) + 12) {
      EXPECT_TRUE(text.startsWith(QStringLiteral("Hi Dana,"))) << cut;
    }
  }
}

}  // namespace
}  // namespace feedwell
