#pragma once

#include <QByteArray>
#include <vector>

namespace feedwell {

// The HTML parser checks the stack of open elements at nearly every tag, so a document that nests
// tens of thousands of elements takes seconds to minutes to parse. Browsers stop nesting at a fixed
// depth; this does the same before parsing. A scanner that follows the HTML tokenizer (comments,
// quoted attribute values, raw-text elements, foreign SVG and MathML content) keeps a model of the
// parser's stack of open elements:
// - start tags that would open an element deeper than `maxDepth` are left out, and so are the end
//   tags that would have closed them, and, deep in the document, end tags that close nothing;
//   the text stays;
// - elements that the parser closes on its own (p, li, td, option, …), void elements, and
//   self-closing elements inside SVG and MathML are not counted; `<div/>` is (the parser opens it);
// - a tag keeps at most `kMaxAttributes` attributes, and only the first few html and body start
//   tags are kept (the parser merges each one's attributes into the one element, one by one).
struct GuardedHtml {
  QByteArray html;
  // Offsets in `html` where a tag starts outside comments and raw text, about `chunkBytes` apart:
  // the places where a long document may be cut into parts parsed one after another.
  std::vector<qsizetype> cuts;
};
GuardedHtml GuardHtml(const QByteArray& html, int maxDepth, qsizetype chunkBytes);

// GuardHtml's document alone: `html` itself when nothing had to change.
QByteArray LimitNesting(const QByteArray& html, int maxDepth);

// The text of `html` without any markup, as a document the parser reads in one text node: tags,
// comments and the content of raw-text elements are dropped, white space is collapsed, block
// and line-break tags become line breaks. The last resort for a part that the parser cannot take
// within its memory budget; character references stay for the parser to resolve.
QByteArray StripMarkup(const QByteArray& html);

inline constexpr int kMaxAttributes = 256;

}  // namespace feedwell
