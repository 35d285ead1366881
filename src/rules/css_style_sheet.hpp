// A disclaimer set's style blocks as one style sheet: its rules in their order, what it
// holds that this reader passes over, and the cascade of its rules for one element.
#pragma once

#include <vector>

#include "css_declarations.hpp"
#include "css_selectors.hpp"

namespace brimlox::css {

struct Rule {
    std::vector<Selector> selectors;
    std::vector<Declaration> declarations;
};

class StyleSheet {
  public:
    // The rules of one style block, after those of the blocks added before; "<!--" and
    // "-->" around them are passed over. The rules of "@media all" and "@media screen"
    // count as the others, those of "@media print" not; other at-rules and their blocks
    // are passed over, and those that can change how the text looks (another @media,
    // @import, @supports and the like) are named in not_carried, as are the selectors
    // parse_selector does not read.
    void add(View css);

    const std::vector<Rule>& rules() const { return rules_; }
    // What the sheet holds that no element's style is worked out with, each once, in the
    // order found.
    const std::vector<Text>& not_carried() const { return not_carried_; }

  private:
    void note(Text what);

    std::vector<Rule> rules_;
    std::vector<Text> not_carried_;
};

// The declarations of the rules that apply to `element` in the order the cascade weighs
// them (important after normal, then by specificity, then by the rules' order), each
// property only where it wins.
std::vector<Declaration> cascade(const StyleSheet& sheet, const SelectorElement& element);

}  // namespace brimlox::css
