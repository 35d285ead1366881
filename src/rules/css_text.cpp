/*
 * Scans CSS text for the parsers above it without building tokens. past_comment_or_string is the
 * base: find_outside and folded call it at each position, so delimiters and spaces inside strings
 * and comments are not acted on. Functions that return a View point into the caller's text, which
 * must outlive the result.
 */
#include "css_text.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace brimlox::css {

bool is_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f';
}

// Digits and '-' count in any position, even the first; a backslash does not, so an escape ends
// the name.
bool is_ident_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'-' || c == U'_' || c >= 0x80;
}

Text lower(View text) {
    Text out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower<char32_t>);
    return out;
}

View trim(View text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool starts_with(View text, std::size_t at, View prefix) {
    // substr throws when its start lies past the end, hence the clamp.
    return text.substr(std::min(at, text.size()), prefix.size()) == prefix;
}

// Returns `i` itself when neither starts there, otherwise a position beyond it, so callers can
// compare the two and are sure to advance. `i` must be inside `css`.
std::size_t past_comment_or_string(View css, std::size_t i) {
    if (css.substr(i, 2) == U"/*") {
        const std::size_t close = css.find(U"*/", i + 2);
        return close == npos ? css.size() : close + 2;
    }
    const char32_t quote = css[i];
    if (quote != U'"' && quote != U'\'') return i;
    for (std::size_t k = i + 1; k < css.size(); ++k) {
        if (css[k] == U'\\') {
            // Skips the escaped character, so \" does not end the string.
            ++k;
        } else if (css[k] == quote) {
            return k + 1;
        } else if (css[k] == U'\n') {
            // An unclosed string ends at the line break, which limits how much text it swallows.
            return k;
        }
    }
    return css.size();
}

std::size_t find_outside(View css, std::size_t from, View stops) {
    int depth = 0;
    for (std::size_t i = from; i < css.size();) {
        const std::size_t past = past_comment_or_string(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        const char32_t c = css[i];
        // Stops are tested before the depth changes, so a bracket can itself be a stop. With ";"
        // as the stop, "url(a;b);c" gives 8, not 5.
        if (depth == 0 && stops.find(c) != npos) return i;
        if (c == U'(' || c == U'[' || c == U'{') {
            ++depth;
        } else if ((c == U')' || c == U']' || c == U'}') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return npos;
}

// Gives one piece more than there are stops, empty ones included: "a;b;" yields "a", "b" and "".
std::vector<View> split_outside(View css, View stop) {
    std::vector<View> pieces;
    for (std::size_t i = 0;;) {
        const std::size_t end = find_outside(css, i, stop);
        pieces.push_back(css.substr(i, end == npos ? npos : end - i));
        if (end == npos) return pieces;
        i = end + 1;
    }
}

Text folded(View css) {
    Text out;
    bool space = false;
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t past = past_comment_or_string(css, i);
        if ((past != i && css[i] == U'/') || is_space(css[i])) {
            space = true;
            i = past != i ? past : i + 1;
            continue;
        }
        // The space is written only once more text follows, so none is left at either end.
        if (space && !out.empty()) out.push_back(U' ');
        space = false;
        const std::size_t end = past != i ? past : i + 1;
        out.append(css.substr(i, end - i));
        i = end;
    }
    return out;
}

View read_ident(View text, std::size_t& i) {
    const std::size_t begin = i;
    while (i < text.size() && is_ident_char(text[i])) ++i;
    return text.substr(begin, i - begin);
}

}  // namespace brimlox::css
