#include "page/NestingGuard.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace feedwell {

namespace {

// Only this many html and body start tags are kept; later ones would only add attributes.
constexpr int kMaxRootTags = 8;
// Tag names are compared by this many leading characters; longer names share an entry.
constexpr size_t kMaxNameLength = 32;
// Below this depth an end tag that closes nothing is left for the parser, whose search for its
// element is short there.
constexpr int kShallow = 64;

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::string_view name) {
  return OneOf(
      name, {"area", "base",  "basefont", "bgsound", "br",       "col",  "embed", "frame",  "hr",    "image",
             "img",  "input", "keygen",   "link",    "menuitem", "meta", "param", "source", "track", "wbr"});
}

// Elements that the parser closes when a sibling opens, or that exist once: they never pile up
// without a counted element between them.
bool ClosesItself(std::string_view name) {
  return OneOf(name, {"p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "tbody", "thead",
                      "tfoot", "caption", "colgroup", "html", "head", "body"});
}

// Elements whose content is text up to their end tag (in HTML content only).
bool IsRawText(std::string_view name) {
  return OneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// The HTML Standard's "special" category, as far as it concerns end tags: an end tag of an
// ordinary element does not close anything across one of these.
bool IsSpecial(std::string_view name) {
  return OneOf(name, {"address",
                      "applet",
                      "article",
                      "aside",
                      "blockquote",
                      "button",
                      "center",
                      "details",
                      "dir",
                      "div",
                      "dl",
                      "fieldset",
                      "figcaption",
                      "figure",
                      "footer",
                      "form",
                      "frameset",
                      "h1",
                      "h2",
                      "h3",
                      "h4",
                      "h5",
                      "h6",
                      "header",
                      "hgroup",
                      "iframe",
                      "listing",
                      "main",
                      "marquee",
                      "menu",
                      "nav",
                      "noscript",
                      "object",
                      "ol",
                      "pre",
                      "section",
                      "select",
                      "summary",
                      "table",
                      "template",
                      "textarea",
                      "ul",
                      "xmp",
                      "mi",
                      "mo",
                      "mn",
                      "ms",
                      "mtext",
                      "annotation-xml",
                      "foreignobject",
                      "desc",
                      "title"});
}

// Elements that limit the scope in which an end tag of a special element looks for its element.
bool IsScopeBoundary(std::string_view name) {
  return OneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template", "mi",
                      "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"});
}

// Inside SVG or MathML, where HTML content starts again.
bool IsIntegrationPoint(std::string_view name) {
  return OneOf(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
}

// HTML start tags that end SVG or MathML content.
bool BreaksOutOfForeign(std::string_view name) {
  return OneOf(name, {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
                      "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
                      "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
                      "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
                      "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"});
}

// Elements whose end tag does something even when it closes nothing: the parser inserts an empty
// paragraph for </p>, a line break for </br>, and takes a formatting element out of those it
// reopens.
bool EndTagActsAlone(std::string_view name) {
  return OneOf(name, {"p", "br", "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                      "strong", "tt", "u", "html", "body"}) ||
         ClosesItself(name);
}

bool IsBlockForText(std::string_view name) {
  return OneOf(name, {"br",      "p",      "div",  "tr",       "li",         "h1",      "h2",     "h3",
                      "h4",      "h5",     "h6",   "table",    "blockquote", "pre",     "ul",     "ol",
                      "dl",      "dt",     "dd",   "hr",       "section",    "article", "header", "footer",
                      "address", "center", "form", "fieldset", "nav",        "aside",   "main",   "caption"});
}

// One tag as the HTML tokenizer reads it.
struct Tag {
  bool end = false;
  bool selfClosing = false;
  bool complete = false;  // false: the input ends inside the tag, and the tokenizer drops it
  std::string name;       // lower case, at most kMaxNameLength characters
  size_t close = 0;       // just past the tag
  size_t attributesCut = std::string_view::npos;  // just past attribute number kMaxAttributes
  bool hasFontAttribute = false;                  // color, face or size: a font that ends SVG content
};

// Reads the tag at `lt` ('<' followed by a letter, or "</" and a letter): the name, then the
// attributes with their quoted values, exactly as far as the tokenizer goes.
Tag ReadTag(std::string_view text, size_t lt) {
  Tag tag;
  const size_t size = text.size();
  tag.end = text[lt + 1] == '/';
  size_t i = lt + (tag.end ? 2 : 1);
  while (i < size && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>') {
    if (tag.name.size() < kMaxNameLength) tag.name += LowerAscii(text[i]);
    ++i;
  }
  int attributes = 0;
  while (i < size) {
    const char c = text[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '>') {
      tag.complete = true;
      tag.close = i + 1;
      return tag;
    } else if (c == '/') {
      if (i + 1 < size && text[i + 1] == '>') {
        tag.selfClosing = tag.complete = true;
        tag.close = i + 2;
        return tag;
      }
      ++i;
    } else {
      const size_t nameStart = i++;  // the first character of a name may be anything, '=' included
      while (i < size && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>' && text[i] != '=') ++i;
      std::string attribute(text.substr(nameStart, std::min<size_t>(i - nameStart, 5)));
      for (char& c : attribute) c = LowerAscii(c);
      if (i - nameStart <= 5 && (attribute == "color" || attribute == "face" || attribute == "size"))
        tag.hasFontAttribute = true;
      size_t j = i;
      while (j < size && IsSpace(text[j])) ++j;
      if (j < size && text[j] == '=') {
        ++j;
        while (j < size && IsSpace(text[j])) ++j;
        if (j < size && (text[j] == '"' || text[j] == '\'')) {
          const size_t quote = text.find(text[j], j + 1);
          i = quote == std::string_view::npos ? size : quote + 1;
        } else {
          while (j < size && !IsSpace(text[j]) && text[j] != '>') ++j;
          i = j;
        }
      }
      if (++attributes == kMaxAttributes) tag.attributesCut = i;
    }
  }
  tag.close = size;
  return tag;
}

// Where a comment that starts at `lt` ("<!--") ends.
size_t CommentEnd(std::string_view text, size_t lt) {
  const size_t from = lt + 4;
  if (text.compare(from, 1, ">") == 0) return from + 1;
  if (text.compare(from, 2, "->") == 0) return from + 2;
  const size_t plain = text.find("-->", from);
  const size_t bang = text.find("--!>", from);
  if (plain == std::string_view::npos && bang == std::string_view::npos) return text.size();
  return plain < bang ? plain + 3 : bang + 4;
}

// Where the raw text of element `name` that starts at `from` ends: the next "</name" followed by
// white space, '/' or '>' (the tokenizer's appropriate end tag), or the end of the input.
size_t RawTextEnd(std::string_view text, size_t from, std::string_view name) {
  size_t k = from;
  while ((k = text.find("</", k)) != std::string_view::npos) {
    size_t c = 0;
    while (c < name.size() && k + 2 + c < text.size() && LowerAscii(text[k + 2 + c]) == name[c]) ++c;
    const size_t after = k + 2 + c;
    if (c == name.size() &&
        (after >= text.size() || IsSpace(text[after]) || text[after] == '/' || text[after] == '>'))
      return k;
    k += 2;
  }
  return text.size();
}

// What comes at a '<' in data: a tag, a comment or other markup to skip, or plain text.
enum class Markup { Tag, Skip, Text };

// For Markup::Skip, `skipTo` is where the markup ends.
Markup ClassifyAt(std::string_view text, size_t lt, bool foreign, size_t* skipTo) {
  const size_t size = text.size();
  if (lt + 1 >= size) return Markup::Text;
  const char next = text[lt + 1];
  if (IsAsciiLetter(next)) return Markup::Tag;
  if (next == '/') {
    if (lt + 2 < size && IsAsciiLetter(text[lt + 2])) return Markup::Tag;
    if (lt + 2 < size && text[lt + 2] == '>') {
      *skipTo = lt + 3;
      return Markup::Skip;
    }
  } else if (next != '!' && next != '?') {
    return Markup::Text;
  }
  if (text.compare(lt, 4, "<!--") == 0) {
    *skipTo = CommentEnd(text, lt);
  } else if (foreign && text.compare(lt, 9, "<![CDATA[") == 0) {
    const size_t end = text.find("]]>", lt + 9);
    *skipTo = end == std::string_view::npos ? size : end + 3;
  } else {
    const size_t end = text.find('>', lt + 2);
    *skipTo = end == std::string_view::npos ? size : end + 1;
  }
  return Markup::Skip;
}

// A model of the parser's stack of open elements, for the elements it counts.
class OpenElements {
 public:
  struct Entry {
    std::string name;
    bool foreign;
    bool integrationPoint;
  };

  int depth() const { return static_cast<int>(stack_.size()); }
  bool Has(const std::string& name) const {
    const auto found = positions_.find(name);
    return found != positions_.end() && !found->second.empty();
  }
  // Inside SVG or MathML and not at a point where HTML content starts again.
  bool InForeign() const {
    return !stack_.empty() && stack_.back().foreign && !stack_.back().integrationPoint;
  }

  void Push(const std::string& name, bool foreign) {
    const bool integration = foreign && IsIntegrationPoint(name);
    const int at = depth();
    stack_.push_back({name, foreign, integration});
    positions_[name].push_back(at);
    if (integration || (!foreign && IsSpecial(name))) specials_.push_back(at);
    if (integration || (!foreign && IsScopeBoundary(name))) boundaries_.push_back(at);
  }

  // Closes the SVG and MathML elements that an HTML start tag ends.
  void PopForeign() {
    while (InForeign()) Pop();
  }

  // An end tag: closes its element and those above it when the parser would, and tells whether
  // it did. An end tag of an ordinary element stops at a special one; that of a special element
  // at the edge of its scope.
  bool Close(const std::string& name) {
    const auto found = positions_.find(name);
    if (found == positions_.end() || found->second.empty()) return false;
    const int at = found->second.back();
    const std::vector<int>& blockers =
        IsSpecial(name) && !stack_[static_cast<size_t>(at)].foreign ? boundaries_ : specials_;
    if (!blockers.empty() && blockers.back() > at) return false;
    while (depth() > at) Pop();
    return true;
  }

 private:
  void Pop() {
    const int at = depth() - 1;
    positions_[stack_.back().name].pop_back();
    if (!specials_.empty() && specials_.back() == at) specials_.pop_back();
    if (!boundaries_.empty() && boundaries_.back() == at) boundaries_.pop_back();
    stack_.pop_back();
  }

  std::vector<Entry> stack_;
  std::unordered_map<std::string, std::vector<int>> positions_;
  std::vector<int> specials_;
  std::vector<int> boundaries_;
};

// Copies the input to the output, leaving out or replacing ranges; returns the input itself when
// nothing was changed.
class Rewriter {
 public:
  explicit Rewriter(const QByteArray& input) : input_(input) {}
  void Replace(size_t from, size_t to, std::string_view with = {}) {
    if (!rewriting_) {
      out_.reserve(input_.size());
      rewriting_ = true;
    }
    out_.append(input_.constData() + copiedUpTo_, static_cast<qsizetype>(from - copiedUpTo_));
    out_.append(with.data(), static_cast<qsizetype>(with.size()));
    copiedUpTo_ = to;
  }
  // Where input offset `at` lands in the output.
  qsizetype OutputOffset(size_t at) const {
    return rewriting_ ? out_.size() + static_cast<qsizetype>(at - copiedUpTo_) : static_cast<qsizetype>(at);
  }
  QByteArray Finish() {
    if (!rewriting_) return input_;
    out_.append(input_.constData() + copiedUpTo_, input_.size() - static_cast<qsizetype>(copiedUpTo_));
    return out_;
  }

 private:
  const QByteArray& input_;
  QByteArray out_;
  bool rewriting_ = false;
  size_t copiedUpTo_ = 0;
};

}  // namespace

GuardedHtml GuardHtml(const QByteArray& html, int maxDepth, qsizetype chunkBytes) {
  const std::string_view text(html.constData(), static_cast<size_t>(html.size()));
  const size_t size = text.size();
  GuardedHtml result;
  Rewriter out(html);
  OpenElements open;
  std::unordered_map<std::string, int> dropped;  // left-out start tags whose end tags are to come
  int rootTags = 0;
  qsizetype lastCut = 0;

  size_t i = 0;
  while (i < size) {
    const size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t skipTo = 0;
    const Markup markup = ClassifyAt(text, lt, open.InForeign(), &skipTo);
    if (markup == Markup::Text) {
      i = lt + 1;
      continue;
    }
    if (markup == Markup::Skip) {
      i = skipTo;
      continue;
    }
    const Tag tag = ReadTag(text, lt);
    if (!tag.complete) break;
    const qsizetype at = out.OutputOffset(lt);
    if (chunkBytes > 0 && at - lastCut >= chunkBytes) {
      result.cuts.push_back(at);
      lastCut = at;
    }
    i = tag.close;
    const std::string& name = tag.name;

    if (tag.end) {
      if (!open.Close(name)) {
        // An end tag that closes nothing: that of a left-out start tag goes too, and so does any
        // other deep in the document, where the parser would search far up for its element.
        auto left = dropped.find(name);
        if (left != dropped.end() && left->second > 0) {
          --left->second;
          out.Replace(lt, tag.close);
        } else if (open.depth() > kShallow && !EndTagActsAlone(name)) {
          out.Replace(lt, tag.close);
        }
      }
      continue;
    }

    // A start tag: opened (and counted), left as it is, or left out beyond the depth limit.
    const bool keep = [&] {
      bool foreign = open.InForeign();
      if (foreign && BreaksOutOfForeign(name) && (name != "font" || tag.hasFontAttribute)) {
        open.PopForeign();
        foreign = false;
      }
      if (foreign) {
        if (tag.selfClosing) return true;
      } else if (name == "html" || name == "body") {
        return ++rootTags <= kMaxRootTags;
      } else if (open.Has("select") && name != "script" && name != "template") {
        // Inside a select the parser ignores most start tags (raw-text ones included, so their
        // content is markup); input, keygen and textarea end the select first.
        if (name == "input" || name == "keygen" || name == "textarea") open.Close("select");
        if (name == "textarea") i = RawTextEnd(text, tag.close, name);
        if (name == "select") open.Close("select");
        if (IsRawText(name) || IsVoid(name) || ClosesItself(name) || name == "select") return true;
      } else if (IsRawText(name)) {
        i = RawTextEnd(text, tag.close, name);
        return true;
      } else if (IsVoid(name) || ClosesItself(name) || name == "plaintext" ||
                 ((name == "svg" || name == "math") && tag.selfClosing)) {
        return true;
      }
      if (open.depth() >= maxDepth) {
        ++dropped[name];
        return false;
      }
      open.Push(name, foreign || name == "svg" || name == "math");
      return true;
    }();
    if (!keep) {
      out.Replace(lt, tag.close);
    } else if (tag.attributesCut != std::string_view::npos) {
      const size_t end = tag.selfClosing ? tag.close - 2 : tag.close - 1;
      if (tag.attributesCut < end) out.Replace(tag.attributesCut, end);
    }
    if (name == "plaintext" && !open.InForeign()) break;  // the rest of the input is text
  }
  result.html = out.Finish();
  return result;
}

QByteArray LimitNesting(const QByteArray& html, int maxDepth) {
  return GuardHtml(html, maxDepth, 0).html;
}

QByteArray StripMarkup(const QByteArray& html) {
  const std::string_view text(html.constData(), static_cast<size_t>(html.size()));
  QByteArray out("<pre>\n");
  out.reserve(html.size() / 2 + 16);
  int pendingBreaks = 0;
  bool pendingSpace = false;
  auto appendText = [&](std::string_view run) {
    for (const char c : run) {
      if (IsSpace(c)) {
        pendingSpace = true;
        continue;
      }
      if (pendingBreaks > 0) {
        out.append(pendingBreaks, '\n');
      } else if (pendingSpace && !out.endsWith('\n')) {
        out += ' ';
      }
      pendingBreaks = 0;
      pendingSpace = false;
      if (c == '<')
        out += "&lt;";
      else
        out += c;
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t lt = text.find('<', i);
    appendText(text.substr(i, (lt == std::string_view::npos ? text.size() : lt) - i));
    if (lt == std::string_view::npos) break;
    size_t skipTo = 0;
    const Markup markup = ClassifyAt(text, lt, false, &skipTo);
    if (markup == Markup::Text) {
      appendText(text.substr(lt, 1));
      i = lt + 1;
      continue;
    }
    if (markup == Markup::Skip) {
      i = skipTo;
      continue;
    }
    const Tag tag = ReadTag(text, lt);
    if (!tag.complete) break;
    i = tag.close;
    if (IsBlockForText(tag.name) && !out.endsWith("<pre>\n")) pendingBreaks = std::min(pendingBreaks + 1, 2);
    if (!tag.end && IsRawText(tag.name)) i = RawTextEnd(text, tag.close, tag.name);
    if (!tag.end && tag.name == "plaintext") {
      appendText(text.substr(i));
      break;
    }
  }
  out += "</pre>";
  return out;
}

}  // namespace feedwell
