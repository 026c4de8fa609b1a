#pragma once

#include <gumbo.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace feedwell::css {

// The few CSS properties that change which text a reader sees and how it is laid out in lines.
enum class Display {
  Inline,
  InlineBlock,
  Block,
  ListItem,
  Table,
  InlineTable,
  TableRowGroup,
  TableRow,
  TableCell,
  TableCaption,
  TableColumn,
  Contents,
  None
};
enum class Visibility { Visible, Hidden };
enum class TextTransform { None, Uppercase, Lowercase, Capitalize };
enum class WhiteSpace { Normal, NoWrap, Pre, PreWrap, PreLine, BreakSpaces };

// One property value with its weight in the cascade: origin and importance first, then
// specificity, then source order. `set` is false when nothing declared the property.
template <typename T>
struct Cascaded {
  T value{};
  bool set = false;
  unsigned long long weight = 0;
  void Offer(T v, unsigned long long w) {
    if (!set || w >= weight) {
      value = v;
      weight = w;
      set = true;
    }
  }
};

struct Declarations {
  Cascaded<Display> display;
  Cascaded<Visibility> visibility;
  Cascaded<TextTransform> textTransform;
  Cascaded<WhiteSpace> whiteSpace;
};

// A declaration block reduced to what the cascade here needs: for each known property, the value
// that wins inside the block among the normal declarations and among the !important ones. However
// long the block, applying it offers at most eight values.
class Block {
 public:
  static Block Parse(std::string_view text);
  bool empty() const { return count_ == 0; }
  // Offers the values to `out` with the given weight (specificity and order; importance and the
  // origin are added here).
  void Apply(unsigned long long baseWeight, bool inlineStyle, Declarations& out) const;

 private:
  enum class Property : std::uint8_t { Display, Visibility, TextTransform, WhiteSpace };
  struct Entry {
    Property property;
    std::uint8_t value;
    bool important;
  };
  void Set(Property property, std::uint8_t value, bool important);
  std::array<Entry, 8> entries_{};
  std::uint8_t count_ = 0;
};

// Parses a declaration block ("display:none; color:red") and offers each known property to `out`.
void ApplyDeclarations(std::string_view block, unsigned long long baseWeight, bool inlineStyle,
                       Declarations& out);

// One condition of a compound selector.
struct Simple {
  enum Kind { Id, Class, AttrExists, AttrEquals, AttrWord, AttrPrefix, AttrSuffix, AttrContains, AttrDash };
  Kind kind;
  std::string name;
  std::string value;
  std::vector<std::uint32_t> failure;  // AttrContains: the value's prefix function, for a linear search
};

struct Compound {
  std::string tag;  // lower case; empty: any element
  GumboTag tagId = GUMBO_TAG_UNKNOWN;
  std::vector<Simple> conditions;
};

// Style sheets of one message: rules with selectors of element names, classes, ids, attributes and
// the four combinators. Rules inside @media are kept when the query fits a desktop screen;
// selectors with pseudo-classes or pseudo-elements, which describe no resting document, are
// dropped, and so are rules that set none of the properties above.
class StyleSheet {
 public:
  void Add(std::string_view cssText);
  bool empty() const { return rules_.empty(); }

  // A compound of a rule's selector, numbered across the sheet: the states of the matching.
  struct State {
    Compound compound;
    char combinator;  // towards the next compound to the right: ' ', '>', '+', '~'; 0 for the last
    std::uint32_t rule;
    std::uint32_t key;  // see KeyOfId
  };
  struct Rule {
    std::uint32_t firstState;
    std::uint32_t block;
    unsigned specificity;
  };
  const std::vector<State>& states() const { return states_; }
  const std::vector<Rule>& rules() const { return rules_; }
  const Block& block(std::uint32_t index) const { return blocks_[index]; }

  // The key under which a compound is looked for: its id, else its first class, else its element
  // name, else 0 (any element). Ids, classes and names have keys of their own, numbered from 1;
  // KeyOf* return 0 for a name under which no compound is filed.
  std::uint32_t KeyOfId(std::string_view id) const { return Find(idKeys_, id); }
  std::uint32_t KeyOfClass(std::string_view name) const { return Find(classKeys_, name); }
  std::uint32_t KeyOfTag(std::string_view name) const { return Find(tagKeys_, name); }
  std::uint32_t keyCount() const { return nextKey_; }

 private:
  using KeyMap = std::unordered_map<std::string, std::uint32_t>;
  static std::uint32_t Find(const KeyMap& keys, std::string_view name) {
    const auto it = keys.find(std::string(name));
    return it == keys.end() ? 0 : it->second;
  }
  std::uint32_t Intern(KeyMap& keys, const std::string& name);
  void ParseRules(std::string_view text, int depth);
  void AddRule(std::string_view selectorText, std::uint32_t block);

  std::vector<State> states_;
  std::vector<Rule> rules_;
  std::vector<Block> blocks_;
  KeyMap idKeys_, classKeys_, tagKeys_;
  std::uint32_t nextKey_ = 1;
};

// The lower-case tag name of an element, also for elements gumbo does not know.
std::string TagName(const GumboNode* element);
// The value of an attribute, or nullptr.
const char* Attribute(const GumboNode* element, const char* name);

}  // namespace feedwell::css
