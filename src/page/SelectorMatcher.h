#pragma once

#include <gumbo.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "page/Css.h"

namespace feedwell::css {

// Work that selector matching may do for one message (shared by its parts). Once it is spent, the
// rules of the style sheets no longer apply to the elements that follow; inline styles still do.
struct MatchBudget {
  std::uint64_t left = 0;
  bool Spend(std::uint64_t units) {
    if (units > left) {
      left = 0;
      return false;
    }
    left -= units;
    return true;
  }
};

// Matches a style sheet's selectors against a document's elements in document order: Enter each
// element on the way down and Leave it on the way up, every element child included (also those
// whose content is not looked at).
//
// Left to right, one element at a time. A state is a compound of a rule's selector; an element
// holds state k of a rule when compound k matches it and state k-1 is held where the combinator
// between them points: by its parent ('>'), by an ancestor (' '), by its previous element sibling
// ('+') or by an earlier sibling ('~'). What the ancestors and earlier siblings hold is kept as the
// walk goes, so no element is looked at twice (matching right to left would walk the ancestors
// again for every combinator, exponentially many times for a chain of them). An element only tries
// the states that can hold: first compounds and those its ancestors opened, filed under its
// element name, id and classes, plus what its parent and siblings offer. Every try spends budget.
class Matcher {
 public:
  Matcher(const StyleSheet& sheet, MatchBudget& budget);
  // Offers the declarations of every rule whose selector `element` matches to `out`.
  void Enter(const GumboNode* element, Declarations& out);
  void Leave();

 private:
  struct Frame {
    std::vector<std::uint32_t> held;
    std::vector<std::uint32_t> openedKeys;  // one per state this element opened for its descendants
    std::vector<std::uint32_t> previousChild;
    std::vector<std::uint32_t> earlierChildren;  // '~' states held by any earlier child
    std::unordered_set<std::uint32_t> earlierSet;
  };
  struct Element;

  bool Try(std::uint32_t state, const Element& element, std::vector<std::uint32_t>& held);
  bool Matches(const Compound& compound, const Element& element);

  const StyleSheet& sheet_;
  MatchBudget& budget_;
  std::vector<std::vector<std::uint32_t>> firsts_;  // by key: first states of rules
  std::vector<std::vector<std::uint32_t>> opened_;  // by key: states that ancestors opened
  std::vector<std::uint32_t> ancestors_;            // by state: ancestors holding it
  std::vector<Frame> frames_;
};

}  // namespace feedwell::css
