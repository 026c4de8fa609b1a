/*
 * Reads CSS text from mail into a StyleSheet that keeps only display, visibility, text-transform
 * and white-space. Add strips comments, then ParseRules walks the rules: it enters @media blocks
 * whose query would hold for a 1024-pixel-wide screen, nested up to 8 deep, and skips every other
 * at-rule. Block::Parse turns each plain rule's block into compact entries, which are stored once
 * in blocks_. AddRule stores each selector of the rule's list as a rule plus one state per
 * compound, keyed by an interned id, class or tag name. Block::Apply later turns entries into
 * weighted offers on a Declarations.
 */
#include "page/Css.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace feedwell::css {

namespace {

// Nested @media blocks followed; deeper ones are skipped.
constexpr int kMaxBlockDepth = 8;

// The CSS white-space characters: space, tab, line feed, carriage return and form feed.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Characters are cast to unsigned char before tolower, so bytes of 0x80 and up stay defined.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Removes /* comments */ and the <!-- --> markers that old mail keeps around style text.
std::string StripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // An unclosed comment drops the rest of the text.
    if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 2;
      out += ' ';
    } else if (text.compare(i, 4, "<!--") == 0) {
      i += 4;
    } else if (text.compare(i, 3, "-->") == 0) {
      i += 3;
    } else if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      size_t end = i + 1;
      while (end < text.size() && text[end] != quote) end += (text[end] == '\\') ? 2 : 1;
      // std::min keeps the end in range when the string ends on a backslash.
      end = std::min(end + 1, text.size());
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Splits at `separator` outside brackets, parentheses and quotes.
std::vector<std::string_view> SplitTopLevel(std::string_view text, char separator) {
  // A closing bracket with no opening one is ignored. The result always has at least one part,
  // possibly empty: "a,b(c,d),e" with ',' gives "a", "b(c,d)" and "e", and "a," gives "a" and "".
  std::vector<std::string_view> parts;
  int nesting = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++nesting;
    } else if ((c == ')' || c == ']') && nesting > 0) {
      --nesting;
    } else if (c == separator && nesting == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Index of the brace that closes the block opened just before `from`, or npos.
size_t MatchingBrace(std::string_view text, size_t from) {
  // Nesting starts at 1 for the brace already passed, and braces inside quotes do not count. On
  // npos the caller takes the rest of the text as the block.
  int nesting = 1;
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '{') {
      ++nesting;
    } else if (c == '}' && --nesting == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// A linear search without regard to case; the first match wins, and `*out` is left untouched when
// nothing matches.
template <typename T, size_t N>
bool Lookup(std::string_view value, const std::pair<const char*, T> (&table)[N], T* out) {
  for (const auto& entry : table) {
    if (EqualsIgnoringCase(value, entry.first)) {
      *out = entry.second;
      return true;
    }
  }
  return false;
}

// Many keywords share fewer kinds: flex, grid, flow-root and run-in count as Block, and the inline
// flex and grid forms count as InlineBlock.
const std::pair<const char*, Display> kDisplays[] = {
    {"none", Display::None},
    {"inline", Display::Inline},
    {"inline-block", Display::InlineBlock},
    {"inline-flex", Display::InlineBlock},
    {"inline-grid", Display::InlineBlock},
    {"ruby", Display::Inline},
    {"block", Display::Block},
    {"flex", Display::Block},
    {"grid", Display::Block},
    {"flow-root", Display::Block},
    {"run-in", Display::Block},
    {"list-item", Display::ListItem},
    {"table", Display::Table},
    {"inline-table", Display::InlineTable},
    {"table-row-group", Display::TableRowGroup},
    {"table-header-group", Display::TableRowGroup},
    {"table-footer-group", Display::TableRowGroup},
    {"table-row", Display::TableRow},
    {"table-cell", Display::TableCell},
    {"table-caption", Display::TableCaption},
    {"table-column", Display::TableColumn},
    {"table-column-group", Display::TableColumn},
    {"contents", Display::Contents},
};
// collapse is read as hidden.
const std::pair<const char*, Visibility> kVisibilities[] = {
    {"visible", Visibility::Visible}, {"hidden", Visibility::Hidden}, {"collapse", Visibility::Hidden}};
// Only these four keywords are read; any other text-transform value is ignored.
const std::pair<const char*, TextTransform> kTransforms[] = {{"none", TextTransform::None},
                                                             {"uppercase", TextTransform::Uppercase},
                                                             {"lowercase", TextTransform::Lowercase},
                                                             {"capitalize", TextTransform::Capitalize}};
const std::pair<const char*, WhiteSpace> kWhiteSpaces[] = {
    {"normal", WhiteSpace::Normal},    {"nowrap", WhiteSpace::NoWrap},
    {"pre", WhiteSpace::Pre},          {"pre-wrap", WhiteSpace::PreWrap},
    {"pre-line", WhiteSpace::PreLine}, {"break-spaces", WhiteSpace::BreakSpaces}};

// A desktop screen: the query list holds, for a wide window, when one of its queries does.
constexpr int kAssumedViewportWidth = 1024;

// Each comma-separated query is read word by word, and the list holds as soon as one query does.
// "(max-width: 600px)" fails because 1024 > 600, "screen and (min-width: 480px)" holds, and "not
// print" holds because print fails and is then negated.
bool MediaQueryHolds(std::string_view queryList) {
  for (std::string_view query : SplitTopLevel(queryList, ',')) {
    const std::string q = Lower(TrimView(query));
    // An empty query, as after a trailing comma, makes the whole list hold.
    if (q.empty()) return true;
    bool holds = true;
    size_t i = 0;
    bool negate = false;
    while (i < q.size() && holds) {
      while (i < q.size() && IsSpace(q[i])) ++i;
      if (i >= q.size()) break;
      if (q[i] == '(') {
        const size_t end = q.find(')', i);
        const std::string feature(q.substr(i + 1, (end == std::string::npos ? q.size() : end) - i - 1));
        i = end == std::string::npos ? q.size() : end + 1;
        const size_t colon = feature.find(':');
        const std::string name(TrimView(std::string_view(feature).substr(0, colon)));
        // atoi reads the leading digits and ignores the unit: "600px" gives 600 and "40em" gives
        // 40. A feature with no colon gives 0.
        const int number = colon == std::string::npos ? 0 : std::atoi(feature.c_str() + colon + 1);
        if (name == "max-width" || name == "max-device-width")
          holds = kAssumedViewportWidth <= number;
        else if (name == "min-width" || name == "min-device-width")
          holds = kAssumedViewportWidth >= number;
        else
          holds = false;
        // A failed feature sets `holds` to false, which ends the word loop for this query.
        continue;
      }
      size_t end = i;
      while (end < q.size() && !IsSpace(q[end]) && q[end] != '(') ++end;
      const std::string word = q.substr(i, end - i);
      i = end;
      // "not" anywhere in the query negates the whole query once its words are read. Media types
      // other than screen and all, such as print, fail.
      if (word == "not")
        negate = true;
      else if (word == "only" || word == "and")
        continue;
      else if (word == "screen" || word == "all")
        holds = true;
      else
        holds = false;
    }
    if (negate) holds = !holds;
    if (holds) return true;
  }
  return false;
}

// Bytes of 0x80 and up and the backslash count as name characters, so escapes and non-ASCII names
// stay in one token, kept literally.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80 || c == '\\';
}

// Parses one selector; returns false for one that cannot match anything here (pseudo-elements,
// dynamic pseudo-classes) or that is malformed.
struct Selector {
  // Compound i and compound i+1 are joined by combinators[i], so a valid selector has one
  // combinator fewer than it has compounds.
  std::vector<Compound> compounds;  // left to right
  std::vector<char> combinators;    // between compounds: ' ', '>', '+', '~'
  // Packed as ids << 16 | classes << 8 | types, each count capped at 255.
  unsigned specificity = 0;
};

// The prefix function of `value` (Knuth-Morris-Pratt), so that a substring search stays linear.
std::vector<std::uint32_t> PrefixFunction(std::string_view value) {
  // failure[i] is the length of the longest proper prefix of value[0..i] that is also a suffix of
  // it: "abab" gives 0, 0, 1, 2.
  std::vector<std::uint32_t> failure(value.size(), 0);
  for (size_t i = 1; i < value.size(); ++i) {
    std::uint32_t k = failure[i - 1];
    while (k > 0 && value[i] != value[k]) k = failure[k - 1];
    if (value[i] == value[k]) ++k;
    failure[i] = k;
  }
  return failure;
}

// Reads compounds of a type name, '*', #id, .class and [attribute] conditions, joined by white
// space or by '>', '+' or '~'. Pseudo-classes, pseudo-elements and any other character reject the
// whole selector.
bool ParseSelector(std::string_view text, Selector& selector) {
  text = TrimView(text);
  if (text.empty()) return false;
  // Cleared only after the empty check, so an empty text leaves the caller's selector as it was.
  selector = {};
  unsigned ids = 0, classes = 0, types = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Combinator (or leading white space).
    bool sawSpace = false;
    while (i < text.size() && IsSpace(text[i])) {
      sawSpace = true;
      ++i;
    }
    if (i >= text.size()) break;
    // White space alone is the descendant combinator; an explicit '>', '+' or '~' replaces it,
    // with any blanks around it skipped.
    char combinator = sawSpace ? ' ' : 0;
    if (text[i] == '>' || text[i] == '+' || text[i] == '~') {
      combinator = text[i++];
      while (i < text.size() && IsSpace(text[i])) ++i;
    }
    if (!selector.compounds.empty()) {
      if (!combinator) return false;
      selector.combinators.push_back(combinator);
    } else if (combinator && combinator != ' ') {
      return false;
    }
    Compound compound;
    bool any = false;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '+' && text[i] != '~') {
      const char c = text[i];
      if (c == '*') {
        ++i;
        any = true;
      } else if (IsNameChar(c) && !any && compound.tag.empty() && compound.conditions.empty()) {
        size_t end = i;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        compound.tag = Lower(text.substr(i, end - i));
        // Names unknown to gumbo get GUMBO_TAG_UNKNOWN and are matched by name.
        compound.tagId = gumbo_tag_enum(compound.tag.c_str());
        i = end;
        ++types;
      } else if (c == '#' || c == '.') {
        size_t end = i + 1;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        // A lone "#" or "." rejects the selector; id and class names keep their case.
        if (end == i + 1) return false;
        compound.conditions.push_back(
            {c == '#' ? Simple::Id : Simple::Class, std::string(text.substr(i + 1, end - i - 1)), {}, {}});
        (c == '#' ? ids : classes)++;
        i = end;
      } else if (c == '[') {
        const size_t end = text.find(']', i);
        if (end == std::string_view::npos) return false;
        std::string_view inside = TrimView(text.substr(i + 1, end - i - 1));
        i = end + 1;
        // Attribute conditions count toward the class part of specificity.
        ++classes;
        // The attribute name is lowercased and ends at the first operator character.
        const size_t op = inside.find_first_of("=~^$*|");
        Simple simple{Simple::AttrExists, Lower(TrimView(inside.substr(0, op))), {}, {}};
        if (op != std::string_view::npos) {
          size_t valueStart = op + 1;
          switch (inside[op]) {
            case '=':
              simple.kind = Simple::AttrEquals;
              break;
            case '~':
              simple.kind = Simple::AttrWord;
              break;
            case '^':
              simple.kind = Simple::AttrPrefix;
              break;
            case '$':
              simple.kind = Simple::AttrSuffix;
              break;
            case '*':
              simple.kind = Simple::AttrContains;
              break;
            default:
              simple.kind = Simple::AttrDash;
              break;
          }
          if (inside[op] != '=') {
            // Every operator but '=' needs a following '=': "[a~=b]" is accepted and "[a~b]"
            // rejected.
            if (op + 1 >= inside.size() || inside[op + 1] != '=') return false;
            valueStart = op + 2;
          }
          std::string_view value = TrimView(inside.substr(valueStart));
          // A trailing " i" flag is removed from the value.
          if (value.size() >= 2 && value.back() == 'i' && IsSpace(value[value.size() - 2])) {
            value = TrimView(value.substr(0, value.size() - 1));
          }
          // Quotes are removed only when the value starts and ends with the same one.
          if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
              value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
          }
          simple.value = std::string(value);
          // Only a "*=" condition gets the prefix table, for a substring search that stays linear.
          if (simple.kind == Simple::AttrContains) simple.failure = PrefixFunction(simple.value);
        }
        compound.conditions.push_back(std::move(simple));
      } else if (c == ':') {
        // Pseudo-classes and pseudo-elements: none of them describes the resting document text
        // reliably enough, so such a selector is taken as matching nothing.
        return false;
      } else {
        return false;
      }
    }
    selector.compounds.push_back(std::move(compound));
  }
  // A trailing combinator, as in "a >", leaves one combinator too many and rejects the selector.
  if (selector.compounds.empty() || selector.combinators.size() + 1 != selector.compounds.size())
    return false;
  // "#a .b p" gives 1 << 16 | 1 << 8 | 1 = 65793; the caps keep one count from spilling into the
  // next.
  selector.specificity = std::min(ids, 255u) << 16 | std::min(classes, 255u) << 8 | std::min(types, 255u);
  return true;
}

}  // namespace

// Known tags use gumbo's normalized name. Unknown ones take the original tag text, which gumbo
// cuts down to the name, lowercased; missing text gives an empty name.
std::string TagName(const GumboNode* element) {
  if (element->v.element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element->v.element.tag);
  GumboStringPiece piece = element->v.element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return Lower(std::string_view(piece.data ? piece.data : "", piece.data ? piece.length : 0));
}

// nullptr when the element has no such attribute.
const char* Attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element->v.element.attributes, name);
  return attribute ? attribute->value : nullptr;
}

// The same property at the same importance is overwritten, so the later declaration in a block
// wins. Important and normal entries for one property are kept side by side.
void Block::Set(Property property, std::uint8_t value, bool important) {
  for (std::uint8_t i = 0; i < count_; ++i) {
    if (entries_[i].property == property && entries_[i].important == important) {
      entries_[i].value = value;
      return;
    }
  }
  entries_[count_++] = {property, value, important};
}

// "display: none !important" gives an important None entry. Declarations without a colon,
// properties other than the four, and unknown values are skipped; only the last '!' is looked at.
Block Block::Parse(std::string_view text) {
  Block block;
  for (std::string_view declaration : SplitTopLevel(text, ';')) {
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view property = TrimView(declaration.substr(0, colon));
    std::string_view value = TrimView(declaration.substr(colon + 1));
    bool important = false;
    const size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && EqualsIgnoringCase(TrimView(value.substr(bang + 1)), "important")) {
      important = true;
      value = TrimView(value.substr(0, bang));
    }
    if (EqualsIgnoringCase(property, "display")) {
      Display display;
      if (Lookup(value, kDisplays, &display))
        block.Set(Property::Display, static_cast<std::uint8_t>(display), important);
    } else if (EqualsIgnoringCase(property, "visibility")) {
      Visibility visibility;
      if (Lookup(value, kVisibilities, &visibility))
        block.Set(Property::Visibility, static_cast<std::uint8_t>(visibility), important);
    } else if (EqualsIgnoringCase(property, "text-transform")) {
      TextTransform transform;
      if (Lookup(value, kTransforms, &transform))
        block.Set(Property::TextTransform, static_cast<std::uint8_t>(transform), important);
    } else if (EqualsIgnoringCase(property, "white-space")) {
      WhiteSpace whiteSpace;
      if (Lookup(value, kWhiteSpaces, &whiteSpace))
        block.Set(Property::WhiteSpace, static_cast<std::uint8_t>(whiteSpace), important);
    }
  }
  return block;
}

void Block::Apply(unsigned long long baseWeight, bool inlineStyle, Declarations& out) const {
  for (std::uint8_t i = 0; i < count_; ++i) {
    const Entry& entry = entries_[i];
    // Tiers: 1 author, 2 inline, 3 author !important, 4 inline !important (0 is the browser's own).
    const unsigned long long tier = entry.important ? (inlineStyle ? 4 : 3) : (inlineStyle ? 2 : 1);
    // The tier fills the top bits and the caller's weight the low 60, so a weight of a higher tier
    // is numerically larger than any weight of a lower one. An inline important entry with base 5
    // weighs 4 << 60 | 5.
    const unsigned long long weight = tier << 60 | (baseWeight & ((1ULL << 60) - 1));
    switch (entry.property) {
      case Property::Display:
        out.display.Offer(static_cast<Display>(entry.value), weight);
        break;
      case Property::Visibility:
        out.visibility.Offer(static_cast<Visibility>(entry.value), weight);
        break;
      case Property::TextTransform:
        out.textTransform.Offer(static_cast<TextTransform>(entry.value), weight);
        break;
      case Property::WhiteSpace:
        out.whiteSpace.Offer(static_cast<WhiteSpace>(entry.value), weight);
        break;
    }
  }
}

// Parses and applies in one step, keeping nothing.
void ApplyDeclarations(std::string_view block, unsigned long long baseWeight, bool inlineStyle,
                       Declarations& out) {
  Block::Parse(block).Apply(baseWeight, inlineStyle, out);
}

// Comments are stripped from the whole text first, so braces inside them never count.
void StyleSheet::Add(std::string_view cssText) {
  ParseRules(StripComments(cssText), 0);
}

void StyleSheet::ParseRules(std::string_view text, int depth) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find_first_of("{;}", i);
    if (open == std::string_view::npos) break;
    // Stray ';' and '}' are stepped over one by one.
    if (text[open] != '{') {  // an at-rule without a block, or a stray character
      i = open + 1;
      continue;
    }
    const std::string_view prelude = TrimView(text.substr(i, open - i));
    // An unclosed block takes the rest of the text as its body and ends the walk.
    const size_t close = MatchingBrace(text, open + 1);
    const std::string_view body =
        text.substr(open + 1, (close == std::string_view::npos ? text.size() : close) - open - 1);
    i = close == std::string_view::npos ? text.size() : close + 1;
    if (!prelude.empty() && prelude.front() == '@') {
      // "@media" needs text after it to qualify. Every other at-rule (@font-face, @supports and
      // the like) is skipped together with its block.
      if (depth < kMaxBlockDepth && prelude.size() > 6 &&
          EqualsIgnoringCase(prelude.substr(0, 6), "@media") && MediaQueryHolds(prelude.substr(6))) {
        ParseRules(body, depth + 1);
      }
      continue;
    }
    // Most mail CSS sets colours and fonts: a block that sets none of our properties is not kept.
    // The selectors of a list share their block.
    const Block block = Block::Parse(body);
    // An empty block is dropped before any of its selectors is parsed.
    if (block.empty()) continue;
    // Every selector in the list shares this one block index.
    const auto index = static_cast<std::uint32_t>(blocks_.size());
    blocks_.push_back(block);
    for (std::string_view part : SplitTopLevel(prelude, ',')) AddRule(part, index);
  }
}

// A new name takes nextKey_ and advances it; a known one returns its key. The counter is shared by
// the three maps, so an id, a class and a tag never get the same key.
std::uint32_t StyleSheet::Intern(KeyMap& keys, const std::string& name) {
  const auto [it, added] = keys.try_emplace(name, nextKey_);
  if (added) ++nextKey_;
  return it->second;
}

// A selector that ParseSelector rejects is dropped without a trace. A rule records where its
// states begin in states_, its block and its specificity.
void StyleSheet::AddRule(std::string_view selectorText, std::uint32_t block) {
  Selector selector;
  if (!ParseSelector(selectorText, selector)) return;
  const auto rule = static_cast<std::uint32_t>(rules_.size());
  rules_.push_back({static_cast<std::uint32_t>(states_.size()), block, selector.specificity});
  for (size_t k = 0; k < selector.compounds.size(); ++k) {
    Compound& compound = selector.compounds[k];
    const auto first = [&compound](Simple::Kind kind) {
      return std::find_if(compound.conditions.begin(), compound.conditions.end(),
                          [kind](const Simple& simple) { return simple.kind == kind; });
    };
    // The key comes from the compound's first id, else its first class, else its tag. A compound
    // with none of these, such as "*" or attributes alone, keeps key 0.
    std::uint32_t key = 0;
    if (const auto id = first(Simple::Id); id != compound.conditions.end())
      key = Intern(idKeys_, id->name);
    else if (const auto name = first(Simple::Class); name != compound.conditions.end())
      key = Intern(classKeys_, name->name);
    else if (!compound.tag.empty())
      key = Intern(tagKeys_, compound.tag);
    // Each state carries the combinator to the next compound; the last one carries 0.
    const char combinator = k + 1 < selector.compounds.size() ? selector.combinators[k] : 0;
    states_.push_back({std::move(compound), combinator, rule, key});
  }
}

}  // namespace feedwell::css
