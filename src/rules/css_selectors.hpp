// CSS selectors as a disclaimer set's style blocks write them: compounds of a type (or '*'),
// classes, an id and the link pseudo-classes, joined by descendant and child combinators.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "css_text.hpp"

namespace brimlox::css {

// (ids, classes and pseudo-classes, types), compared in that order.
using Specificity = std::array<unsigned, 3>;

// What a selector matches an element by, with the element it stands in (none for the root).
struct SelectorElement {
    Text name;  // in lower case
    Text id;
    std::vector<Text> classes;
    bool link = false;  // an a or area with an href
    const SelectorElement* parent = nullptr;
};

struct Compound {
    Text type;  // in lower case; empty for '*' or none
    Text id;
    std::vector<Text> classes;
    bool link = false;  // ":link", ":any-link" or ":visited"
    // ":visited", ":hover", ":active", ":focus" and the like: a state a disclaimer does not
    // show as it is read (its links are new to the reader), so the compound matches nothing.
    bool in_a_state = false;
};

enum class Combinator { Descendant, Child };

struct Selector {
    // From the subject (the rightmost compound) leftwards; combinators[i] joins
    // compounds[i] to compounds[i + 1].
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
    Specificity specificity{};
};

// One selector of a list. Nothing when it is not one this reads, and then `not_read` says
// what it holds that is not ("the sibling combinator '+'", "the pseudo-class ':first-child'").
std::optional<Selector> parse_selector(View piece, Text& not_read);

bool matches(const Selector& selector, const SelectorElement& element);

}  // namespace brimlox::css
