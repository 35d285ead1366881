// The look a disclaimer set's style blocks give its body's content, carried with the content
// into a signature, where the set's style blocks are not: the rules that apply to an element
// written into its style attribute, and what the content inherits from the set's html and
// body elements set on one element around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brimlox {

// `content`, the text between the body tags of the set `document`, with the declarations of
// the rules of the set's style blocks that apply to each of its elements put in front of the
// element's own style attribute (or in a new one), in the order of the cascade and without
// those the cascade overrides; and, where the set's html or body element gives the text an
// inherited property, all of it wrapped in a div that sets those. Nothing when no rule
// applies to an element of the content and nothing is inherited: the content stays as it is.
//
// Selectors read: a type, '*', classes, an id and ":link" in one compound, and comma lists
// of these; a selector with anything else (a combinator, an attribute, another pseudo-class)
// applies to no element. At-rules and their blocks are passed over, and so are "<!--" and
// "-->" around a style block's rules.
std::optional<std::u32string> inline_set_styles(std::u32string_view document,
                                                std::u32string_view content);

}  // namespace brimlox
