// The pieces of CSS text all of the style sheet reader needs: white space,
// identifiers, comments and strings, and searches that step over them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox::css {

using Text = std::u32string;
using View = std::u32string_view;
inline constexpr std::size_t npos = View::npos;

bool is_space(char32_t c);
bool is_ident_char(char32_t c);
// ASCII letters in lower case; the rest as it is.
Text lower(View text);
View trim(View text);
bool starts_with(View text, std::size_t at, View prefix);

// Where the comment or string that opens at `i` ends (a string also at the end of its line,
// as CSS ends an unclosed one); `i` itself when none opens there.
std::size_t past_comment_or_string(View css, std::size_t i);

// The first of `stops` at or after `from` that stands outside comments, strings and
// brackets opened after `from`; npos when there is none.
std::size_t find_outside(View css, std::size_t from, View stops);

// The pieces of `css` between the stops found by find_outside, and the last piece.
std::vector<View> split_outside(View css, View stop);

// `css` without comments, each run of white space outside strings one space, trimmed.
Text folded(View css);

// The identifier at `i`, which is moved past it; empty when none begins there.
View read_ident(View text, std::size_t& i);

}  // namespace brimlox::css
