/*
 * Matches a style sheet's selectors left to right during one document-order walk over gumbo
 * elements. Enter reads an element's name, id and sorted classes once, tries only the states filed
 * under the sheet keys for them plus what the parent's and siblings' held states offer, and pushes
 * a frame; Leave undoes that frame. The shared vectors opened_ and ancestors_ are pushed and
 * counted on the way down and unwound on the way up, so Enter and Leave must pair like a stack.
 * Every try and comparison is paid from the shared MatchBudget, and once it is spent no further
 * rules match.
 */
#include "page/SelectorMatcher.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace feedwell::css {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The white-space separated words of `list`, sorted and without repeats.
std::vector<std::string_view> Words(std::string_view list) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSpace(list[i])) ++i;
    size_t end = i;
    while (end < list.size() && !IsSpace(list[end])) ++end;
    if (end > i) words.push_back(list.substr(i, end - i));
    i = end;
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

bool ContainsWord(std::string_view list, std::string_view word) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSpace(list[i])) ++i;
    size_t end = i;
    while (end < list.size() && !IsSpace(list[end])) ++end;
    if (end > i && list.substr(i, end - i) == word) return true;
    i = end;
  }
  return false;
}

// Knuth-Morris-Pratt with the needle's prefix function: linear whatever the two strings hold.
bool ContainsText(std::string_view haystack, std::string_view needle,
                  const std::vector<std::uint32_t>& failure) {
  // An empty needle never holds; `failure` is the needle's prefix function, computed beforehand by
  // the caller.
  if (needle.empty()) return false;
  std::uint32_t k = 0;
  for (const char c : haystack) {
    while (k > 0 && c != needle[k]) k = failure[k - 1];
    if (c == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

// What the selectors ask of one element, read once.
struct Matcher::Element {
  const GumboNode* node;
  GumboTag tag;
  std::string unknownTag;  // lower case, for elements gumbo does not know
  std::string_view id;
  std::vector<std::string_view> classes;
  // Enter starts this with key 0, so the states filed under key 0 are tried for every element.
  std::vector<std::uint32_t> keys;
};

// Each rule's first state is filed under its key; ancestors_ starts at zero for every state.
Matcher::Matcher(const StyleSheet& sheet, MatchBudget& budget)
    : sheet_(sheet),
      budget_(budget),
      firsts_(sheet.keyCount()),
      opened_(sheet.keyCount()),
      ancestors_(sheet.states().size(), 0) {
  for (const StyleSheet::Rule& rule : sheet.rules())
    firsts_[sheet.states()[rule.firstState].key].push_back(rule.firstState);
}

bool Matcher::Matches(const Compound& compound, const Element& element) {
  // A known tag compares gumbo ids; an unknown one needs the element to be unknown too and to have
  // the same lower-case name.
  if (!compound.tag.empty()) {
    if (compound.tagId != GUMBO_TAG_UNKNOWN
            ? element.tag != compound.tagId
            : element.tag != GUMBO_TAG_UNKNOWN || element.unknownTag != compound.tag)
      return false;
  }
  for (const Simple& simple : compound.conditions) {
    // Each condition costs one unit; running out counts as no match.
    if (!budget_.Spend(1)) return false;
    switch (simple.kind) {
      case Simple::Id:
        if (element.id != simple.name) return false;
        continue;
      case Simple::Class:
        if (!std::binary_search(element.classes.begin(), element.classes.end(),
                                std::string_view(simple.name)))
          return false;
        continue;
      default:
        break;
    }
    const GumboVector& attributes = element.node->v.element.attributes;
    // The cost of the attribute lookup grows with the element's attribute count: one unit plus one
    // per four attributes.
    if (!budget_.Spend(1 + attributes.length / 4)) return false;
    const char* raw = Attribute(element.node, simple.name.c_str());
    if (!raw) return false;
    const std::string_view value(raw);
    const std::string_view wanted(simple.value);
    bool holds = false;
    switch (simple.kind) {
      case Simple::AttrExists:
        holds = true;
        break;
      case Simple::AttrEquals:
        holds = budget_.Spend(wanted.size() / 16) && value == wanted;
        break;
      case Simple::AttrWord:
        holds = budget_.Spend(value.size() / 4) && ContainsWord(value, wanted);
        break;
      case Simple::AttrPrefix:
        // An empty wanted value never holds for a prefix or suffix test.
        holds = !wanted.empty() && value.substr(0, wanted.size()) == wanted;
        break;
      case Simple::AttrSuffix:
        holds = !wanted.empty() && value.size() >= wanted.size() &&
                value.substr(value.size() - wanted.size()) == wanted;
        break;
      case Simple::AttrContains:
        holds = budget_.Spend(value.size() / 4) && ContainsText(value, wanted, simple.failure);
        break;
      case Simple::AttrDash:
        // Holds for the exact value or the value followed by '-': with "en", "en" and "en-US"
        // hold, "english" does not.
        holds = value == wanted || (value.size() > wanted.size() &&
                                    value.substr(0, wanted.size()) == wanted && value[wanted.size()] == '-');
        break;
      default:
        break;
    }
    if (!holds) return false;
  }
  return true;
}

// Answers false only when the budget is spent, which makes the callers stop all further tries for
// this element; a failed match still answers true.
bool Matcher::Try(std::uint32_t state, const Element& element, std::vector<std::uint32_t>& held) {
  if (!budget_.Spend(1)) return false;
  if (Matches(sheet_.states()[state].compound, element)) held.push_back(state);
  return true;
}

void Matcher::Enter(const GumboNode* element, Declarations& out) {
  Frame* parent = frames_.empty() ? nullptr : &frames_.back();
  std::vector<std::uint32_t> held;
  // With no budget left nothing is held, but a frame is still pushed so that Leave stays paired
  // with Enter.
  if (budget_.left > 0) {
    Element facts{element, element->v.element.tag, {}, {}, {}, {0}};
    if (facts.tag == GUMBO_TAG_UNKNOWN) facts.unknownTag = TagName(element);
    const char* tagName =
        facts.tag == GUMBO_TAG_UNKNOWN ? facts.unknownTag.c_str() : gumbo_normalized_tagname(facts.tag);
    if (const std::uint32_t key = sheet_.KeyOfTag(tagName)) facts.keys.push_back(key);
    if (const char* id = Attribute(element, "id")) {
      facts.id = id;
      if (const std::uint32_t key = sheet_.KeyOfId(facts.id)) facts.keys.push_back(key);
    }
    if (const char* classes = Attribute(element, "class")) {
      const std::string_view list(classes);
      budget_.Spend(list.size() / 4);
      facts.classes = Words(list);
      for (const std::string_view name : facts.classes) {
        if (const std::uint32_t key = sheet_.KeyOfClass(name)) facts.keys.push_back(key);
      }
    }
    const auto& states = sheet_.states();
    bool going = budget_.Spend(1);
    for (const std::uint32_t key : facts.keys) {
      for (size_t i = 0; going && i < firsts_[key].size(); ++i) going = Try(firsts_[key][i], facts, held);
      for (size_t i = 0; going && i < opened_[key].size(); ++i) going = Try(opened_[key][i], facts, held);
    }
    if (parent) {
      for (size_t i = 0; going && i < parent->held.size(); ++i) {
        // A state held by the parent with '>' offers its next state to each child.
        if (states[parent->held[i]].combinator == '>') going = Try(parent->held[i] + 1, facts, held);
      }
      for (size_t i = 0; going && i < parent->previousChild.size(); ++i) {
        if (states[parent->previousChild[i]].combinator == '+')
          going = Try(parent->previousChild[i] + 1, facts, held);
      }
      // earlierChildren only ever holds '~' states, so no combinator check is needed here.
      for (size_t i = 0; going && i < parent->earlierChildren.size(); ++i)
        going = Try(parent->earlierChildren[i] + 1, facts, held);
    }
  }

  Frame frame;
  const auto& states = sheet_.states();
  // The result is ignored: what is held is applied even if this spend empties the budget.
  budget_.Spend(2 * held.size());  // what is held is applied, opened and passed on
  for (const std::uint32_t state : held) {
    const StyleSheet::State& s = states[state];
    // Combinator 0 marks a rule's last compound. The order key puts specificity in the high 32
    // bits and the rule index in the low ones: specificity 2, rule 5 gives 2<<32 | 5.
    if (s.combinator == 0) {
      const StyleSheet::Rule& rule = sheet_.rules()[s.rule];
      sheet_.block(rule.block)
          .Apply(static_cast<unsigned long long>(rule.specificity) << 32 | s.rule, false, out);
    } else if (s.combinator == ' ' && ancestors_[state]++ == 0) {
      const std::uint32_t key = states[state + 1].key;
      opened_[key].push_back(state + 1);
      frame.openedKeys.push_back(key);
    }
  }
  if (parent) {
    for (const std::uint32_t state : held) {
      // earlierSet keeps each '~' state once, however many earlier siblings held it.
      if (states[state].combinator == '~' && parent->earlierSet.insert(state).second)
        parent->earlierChildren.push_back(state);
    }
    // Replaced for every child, so '+' only sees the element sibling entered last.
    parent->previousChild = held;
  }
  frame.held = std::move(held);
  frames_.push_back(std::move(frame));
}

void Matcher::Leave() {
  Frame& frame = frames_.back();
  const auto& states = sheet_.states();
  for (const std::uint32_t state : frame.held) {
    // Drops the count, so a later subtree may open the state again.
    if (states[state].combinator == ' ') --ancestors_[state];
  }
  // Descendants have already popped their own entries, so this frame's pushes are again the last
  // ones of their keys and come off in reverse order.
  for (auto key = frame.openedKeys.rbegin(); key != frame.openedKeys.rend(); ++key) opened_[*key].pop_back();
  frames_.pop_back();
}

}  // namespace feedwell::css
