// The look a disclaimer set gives its body's content, carried with the content into a
// signature, where the set's style blocks, body attributes and rendering mode are not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox {

struct StyledContent {
    std::u32string content;
    // What the set holds that the content's look is not worked out with ("the selector
    // 'p + p' (the sibling combinator '+')"), each once: the disclaimer may look otherwise
    // in a signature than in the set.
    std::vector<std::u32string> not_carried;
};

// The content of the set `document` from `content_begin` to `content_end` (offsets in
// characters: the text between its body tags), with the look of each element written into
// its style attribute as plain values: colour, font family, size, weight and slant, line
// height, decoration and background, each as the set shows the element, worked out through
// the element's ancestors in the set with the set's style blocks, its presentational
// attributes (<body text= link= bgcolor=>, <font>, bgcolor) and the browser's own styles
// in the set's rendering mode. No rule of a signature for a type, a class or a link, and no
// rendering mode of its own, then changes how the disclaimer looks. The other declarations
// of the rules that apply to an element go into its style attribute as well, in front of
// its own (behind it where the rule won). All of it is wrapped in a div with the look of
// the set's body, what the body passes on from the set's html and body elements, and the
// background the content stands on in the set, when it has one.
//
// Selectors read: types, '*', classes, ids, ":link", ":any-link" and ":visited" (a mail's
// links are new to its reader: it applies to none), states as ":hover" (none either), in
// compounds joined by descendant and child combinators, and comma lists of these; a style
// block for print only is passed over. What else the set holds that can change the look (a
// sibling combinator, an attribute selector, another pseudo-class, an @media for more than
// screens or print, a value as calc(), a linked style sheet) is named in not_carried.
StyledContent inline_set_styles(std::u32string_view document, std::size_t content_begin,
                                std::size_t content_end);

}  // namespace brimlox
