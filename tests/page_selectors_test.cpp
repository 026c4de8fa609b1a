// The selector matching's budget: once spent, rules of the style sheet stop applying to the
// elements that follow, and the walk goes on.
#include <gtest/gtest.h>

#include "page/BoundedParse.h"
#include "page/Css.h"
#include "page/SelectorMatcher.h"

namespace feedwell {
namespace {

// How many of the body's children the sheet hides, entering each element in document order.
int HiddenChildren(const GumboOutput* output, const css::StyleSheet& sheet, css::MatchBudget& budget) {
  css::Matcher matcher(sheet, budget);
  const GumboNode* html = output->root;
  const GumboNode* body = static_cast<const GumboNode*>(html->v.element.children.data[1]);
  css::Declarations ignored;
  matcher.Enter(html, ignored);
  matcher.Enter(body, ignored);
  int hidden = 0;
  const GumboVector& children = body->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type != GUMBO_NODE_ELEMENT) continue;
    css::Declarations declared;
    matcher.Enter(child, declared);
    matcher.Leave();
    if (declared.display.set && declared.display.value == css::Display::None) ++hidden;
  }
  matcher.Leave();
  matcher.Leave();
  return hidden;
}

TEST(SelectorBudget, RulesStopApplyingWhenSpent) {
  const BoundedDocument document(QByteArray("<div class=a>x</div>").repeated(1000), 64 << 20);
  ASSERT_NE(document.output(), nullptr);
  css::StyleSheet sheet;
  sheet.Add("body > .a ~ .a { display: none }");

  css::MatchBudget plenty{1'000'000};
  EXPECT_EQ(HiddenChildren(document.output(), sheet, plenty), 999);
  EXPECT_GT(plenty.left, 0u);

  css::MatchBudget scarce{2'000};
  const int hidden = HiddenChildren(document.output(), sheet, scarce);
  EXPECT_GT(hidden, 0);
  EXPECT_LT(hidden, 999);
  EXPECT_EQ(scarce.left, 0u);
}

}  // namespace
}  // namespace feedwell
