/*
 * Every shape comes from a few generators. Repeat appends a unit, optionally numbered, until the
 * wanted size; SheetAndBody and Stacks are built on it. Shapes pairs each name with a lambda that
 * takes the byte size, so one list serves both a large timing run and a small test. Sizes are
 * approximate: a unit is added only while the text is shorter than the size minus the tail, so a
 * result overshoots by less than one unit, or by more when the head alone is already longer than
 * the size.
 */
#pragma once
// Message bodies a hostile sender could write to make the text extraction slow or hungry: each
// shape grows to about the size asked for. Shared by bench/hostile_html_bench.cpp (timing and
// peak memory at 64 KB to 1 MB) and tests/page_hostile_test.cpp (each once, small, as a hang guard).

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace feedwell::hostile {

// name identifies the shape; make returns a body of about the given number of bytes.
struct Shape {
  const char* name;
  std::function<QByteArray(qsizetype bytes)> make;
};

// `unit` repeated until the result is about `bytes` long; `unit` may use %1 for the repeat number.
inline QByteArray Repeat(const QByteArray& unit, qsizetype bytes, const QByteArray& head = {},
                         const QByteArray& tail = {}) {
  QByteArray out = head;
  // The reservation covers the last, overshooting unit and the tail. The 32 spare bytes leave room
  // for the digits a numbered unit adds.
  out.reserve(bytes + unit.size() + tail.size() + 32);
  const bool numbered = unit.contains("%1");
  // Example: unit "<p>" (3 bytes), bytes 10, no head or tail. Units are added at sizes 0, 3, 6 and
  // 9, and the loop stops at 12, two bytes over.
  for (qsizetype i = 0; out.size() < bytes - tail.size(); ++i) {
    if (numbered) {
      QByteArray u = unit;
      // The unit is copied first, because replace changes the QByteArray it is called on and the
      // unit must keep its %1 for the next round. Numbers start at 0.
      out += u.replace("%1", QByteArray::number(i));
    } else {
      out += unit;
    }
  }
  return out + tail;
}

// Half the size in a style sheet made of `rule` repeated, half in `element` repeated.
inline QByteArray SheetAndBody(const QByteArray& rule, const QByteArray& element, qsizetype bytes) {
  // Each half gets bytes / 2. The style tags are the head and tail of the first half, so the
  // sheet, tags included, is about bytes / 2.
  return Repeat(rule, bytes / 2, "<style>", "</style>") + Repeat(element, bytes / 2);
}

// Nested elements `open` up to `depth`, closed, and again, to the size asked for.
inline QByteArray Stacks(const QByteArray& open, const QByteArray& close, int depth, qsizetype bytes,
                         const QByteArray& head = {}) {
  // One stack is depth opening tags, an x and depth closing tags; with depth 2 and <b>:
  // <b><b>x</b></b>.
  const QByteArray stack = open.repeated(depth) + "x" + close.repeated(depth);
  return Repeat(stack, bytes, head);
}

inline std::vector<Shape> Shapes() {
  return {
      // The parser: depth, misnesting, elements it closes or reopens on its own.
      {"nested_div", [](qsizetype n) { return Repeat("<div>", n) + "x"; }},
      {"self_closing_div", [](qsizetype n) { return Repeat("<div/>", n) + "x"; }},
      {"nested_span", [](qsizetype n) { return Repeat("<span>", n) + "x"; }},
      {"nested_mixed_inline", [](qsizetype n) { return Repeat("<b><i><u><em><q>", n) + "x"; }},
      {"unclosed_font", [](qsizetype n) { return Repeat("<font size=%1>t", n); }},
      {"unclosed_a", [](qsizetype n) { return Repeat("<a href=#%1>t", n); }},
      {"unclosed_nobr", [](qsizetype n) { return Repeat("<nobr>t", n); }},
      {"unclosed_table", [](qsizetype n) { return Repeat("<table><tr><td>t", n); }},
      {"unclosed_table_bare", [](qsizetype n) { return Repeat("<table>t", n); }},
      {"unclosed_list", [](qsizetype n) { return Repeat("<ul><li>t", n); }},
      {"unclosed_select", [](qsizetype n) { return Repeat("<select><option>t", n); }},
      {"unclosed_button", [](qsizetype n) { return Repeat("<button>t", n); }},
      {"unclosed_template", [](qsizetype n) { return Repeat("<template>t", n); }},
      {"unclosed_object", [](qsizetype n) { return Repeat("<object>t", n); }},
      {"unclosed_isindex", [](qsizetype n) { return Repeat("<isindex prompt=p>", n); }},
      {"ruby_text", [](qsizetype n) { return Repeat("<rt>t", n); }},
      {"ruby_base", [](qsizetype n) { return Repeat("<rb>t", n); }},
      {"svg_nested", [](qsizetype n) { return Repeat("<g>", n, "<svg>") + "x"; }},
      {"math_nested", [](qsizetype n) { return Repeat("<mrow>", n, "<math>") + "x"; }},
      {"formatting_reopened",
       [](qsizetype n) { return Repeat("<p>x", n, Repeat("<font color=#%1><b><i><s>", 4096) + "</div>"); }},
      {"formatting_reopened_big_attributes",
       [](qsizetype n) {
         // The head is about 16 KB of <b> tags, each with a title of about 2000 bytes. With unit
         // numbers 0 to 8 one unit is 2011 bytes, and 8 units make 16088, still short of 16384, so
         // 9 tags are written.
         return Repeat("<p>x", n, Repeat("<b title=%1" + QByteArray(2000, 'a') + ">", 16 * 1024));
       }},
      {"misnested_formatting", [](qsizetype n) { return Repeat("<b>1<p>2</b>3</p>", n); }},
      {"misnested_blocks", [](qsizetype n) { return Repeat("<a>1<div>2<a>3", n); }},
      {"adoption_deep",
       [](qsizetype n) { return Repeat("<div>", n / 2, Repeat("<b>", 3)) + Repeat("</b>x", n / 2); }},
      {"stray_end_tags", [](qsizetype n) { return Repeat("</x>", n, Repeat("<span>", 5000)); }},
      {"stray_end_p", [](qsizetype n) { return Repeat("</p>", n, Repeat("<span>", 5000)); }},
      {"block_in_deep_inline", [](qsizetype n) { return Repeat("<p>x", n, Repeat("<span>", 5000)); }},
      {"list_items_in_deep_inline", [](qsizetype n) { return Repeat("<li>x", n, Repeat("<span>", 5000)); }},
      {"many_attributes", [](qsizetype n) { return Repeat(" a%1", n, "<div") + ">x"; }},
      {"repeated_body_attributes", [](qsizetype n) { return Repeat("<body a%1=1>", n) + "x"; }},
      {"many_paragraphs", [](qsizetype n) { return Repeat("<p>", n); }},
      {"many_entities", [](qsizetype n) { return Repeat("&amp;&#x5D0;&notin", n); }},
      {"unclosed_comment", [](qsizetype n) { return Repeat("<div>", n, "x<!--"); }},
      {"long_text", [](qsizetype n) { return Repeat("word ", n); }},
      {"table_cells", [](qsizetype n) { return Repeat("<td>c", n, "<table><tr>"); }},
      {"table_rows", [](qsizetype n) { return Repeat("<tr><td>c", n, "<table>"); }},
      {"empty_row_groups",
       [](qsizetype n) {
         // The first half is a table of filled rows in one tbody. The second half is only empty
         // tbody groups, and the table is never closed.
         return Repeat("<tr><td>c</td></tr>", n / 2, "<table><tbody>") + Repeat("<tbody></tbody>", n / 2);
       }},
      {"styled_cells_then_inline",
       [](qsizetype n) {
         // The sheet makes every span of class c a table cell, so the first half is a long run of
         // cells built from inline elements. Plain bold text follows.
         return Repeat("<span class=c>c</span>", n / 2, "<style>.c{display:table-cell}</style><div>") +
                Repeat("<b>x</b>", n / 2);
       }},
      // The style sheets: selector matching and the cascade.
      {"descendant_chain",
       [](qsizetype n) {
         // The body holds stacks of divs 1000 deep and no span, so no element matches this
         // selector.
         return Stacks("<div>", "</div>", 1000, n, "<style>span div div div div div{display:none}</style>");
       }},
      {"descendant_chain_long",
       [](qsizetype n) {
         // The selector is forty "div.a" steps and then b. The body holds no b, so each 1000-deep
         // stack of div.a gives long chains to try without a match.
         return Stacks("<div class=a>", "</div>", 1000, n,
                       "<style>" + QByteArray("div.a ").repeated(40) + "b{display:none}</style>");
       }},
      {"sibling_chain",
       [](qsizetype n) {
         // Many p siblings and no span, so the sibling chain never completes.
         return Repeat("<p>x</p>", n, "<style>p ~ p ~ p ~ p ~ p ~ span{display:none}</style>");
       }},
      {"child_and_sibling_mix",
       [](qsizetype n) {
         return Stacks("<div><p>y</p><p>", "</p></div>", 300, n,
                       "<style>div > p + p div ~ p p div div > p{display:none}</style>");
       }},
      {"many_rules_many_elements",
       [](qsizetype n) {
         // Each rule names another class through %1, while every element carries c1, so among the
         // rules only the one numbered 1 can match.
         return SheetAndBody("div .c%1 p{display:none}", "<div class=c1><p>x</p></div>", n);
       }},
      {"many_universal_rules",
       [](qsizetype n) { return SheetAndBody("* * *{display:inline}", "<div>x</div>", n); }},
      {"long_selector_list",
       [](qsizetype n) {
         return Repeat("div p,", n / 2, "<style>", "b{display:block;white-space:pre}</style>") +
                Repeat("<div><p>x</p></div>", n / 2);
       }},
      {"long_declaration_block",
       [](qsizetype n) {
         return Repeat("display:block;", n / 2, "<style>div{", "}</style>") + Repeat("<div>x</div>", n / 2);
       }},
      {"attribute_selectors",
       [](qsizetype n) {
         // The searched substring is the 200 a's plus the rule's number. A title of only a's never
         // contains it, so every rule fails against every title.
         const QByteArray value(200, 'a');
         return SheetAndBody("[title*=\"" + value + "%1\"]{display:none}",
                             "<div title=\"" + value + "\">x</div>", n);
       }},
      {"huge_attribute_selector",
       [](qsizetype n) {
         // The prefix holds n / 2 a's and each title 1000, so once n passes 2000 no title matches.
         return "<style>[title^=\"" + QByteArray(n / 2, 'a') + "\"]{display:none}</style>" +
                Repeat("<div title=\"" + QByteArray(1000, 'a') + "\">x</div>", n / 2);
       }},
      {"many_classes",
       [](qsizetype n) {
         // The selector chains .k0, .k1 and so on over n / 4 bytes, and each div lists k0, k1 and
         // so on over n / 4 bytes. The units are the same length, so both lists hold the same
         // numbers and the rule matches every div. A div unit is over n / 4 bytes, so two of them
         // fill the n / 2.
         return "<style>" + Repeat(".k%1", n / 4) + "{display:none}</style>" +
                Repeat("<div class=\"" + Repeat(" k%1", n / 4) + "\">x</div>", n / 2);
       }},
      {"many_conditions",
       [](qsizetype n) {
         // The elements lack class f and the attributes x, y and z, so the rule never matches.
         return SheetAndBody(".a.b.c.d.e.f[x][y][z]{display:none}", "<div class=\"a b c d e\">x</div>", n);
       }},
      {"long_tag_names",
       [](qsizetype n) {
         // A 4001-byte tag name. Each rule names it with a number appended, which the element's
         // own tag lacks, so no rule matches.
         const QByteArray tag = "t" + QByteArray(4000, 'x');
         return SheetAndBody("div " + tag + "%1 p{display:none}", "<" + tag + ">x</" + tag + ">", n);
       }},
      {"deep_media", [](qsizetype n) { return Repeat("@media screen{", n, "<style>") + "</style>x"; }},
      {"many_media",
       [](qsizetype n) {
         return SheetAndBody("@media screen{@media all{.x{display:none}}}", "<div>x</div>", n);
       }},
      {"unbalanced_selectors",
       [](qsizetype n) { return Repeat(":not((((( [[[[ ", n, "<style>") + "{display:none}</style>x"; }},
      {"many_style_elements",
       [](qsizetype n) { return Repeat("<style>.c%1{display:none}</style><div class=c1>x</div>", n); }},
      {"huge_style_attribute",
       [](qsizetype n) {
         // Each div's style holds the declaration repeated until about 4000 bytes: 286 times 14
         // bytes, which is 4004.
         return Repeat("<div style=\"" + Repeat("display:block;", 4000) + "\">x</div>", n);
       }},
      {"text_transform_capitalize",
       [](qsizetype n) { return Repeat("<span style=text-transform:capitalize>ab cd</span>", n); }},
  };
}

}  // namespace feedwell::hostile
