// CSS declarations: what a rule's block or a style attribute says, property by property.
#pragma once

#include <vector>

#include "css_text.hpp"

namespace brimlox::css {

struct Declaration {
    Text name;   // in lower case
    Text value;  // folded, without "!important"
    bool important = false;
};

// The declarations of a block or a style attribute in their order; one without a name or
// a value is dropped, as CSS drops it.
std::vector<Declaration> parse_declarations(View block);

// Each property only in its last place in `declarations`, where a later one overrides it.
std::vector<Declaration> last_of_each(const std::vector<Declaration>& declarations);

}  // namespace brimlox::css
