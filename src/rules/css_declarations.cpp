/*
 * Splits a block into name and value pairs, taking the important flag off each value, and reduces
 * an ordered list to the last entry of each property.
 */
#include "css_declarations.hpp"

#include <algorithm>
#include <set>

namespace brimlox::css {

namespace {

// Whether `value` ends in "!important" (in any case, white space allowed after the '!');
// if so, the flag is taken off it.
bool take_important(Text& value) {
    constexpr View kWord = U"important";
    if (value.size() < kWord.size() ||
        lower(View(value).substr(value.size() - kWord.size())) != kWord)
        return false;
    // For "red ! important" the rest is "red !", so the value becomes "red"; a value of just
    // "important" has no '!' in front and stays as it is.
    const View rest = trim(View(value).substr(0, value.size() - kWord.size()));
    if (rest.empty() || rest.back() != U'!') return false;
    value = Text(trim(rest.substr(0, rest.size() - 1)));
    return true;
}

}  // namespace

std::vector<Declaration> parse_declarations(View block) {
    std::vector<Declaration> out;
    for (const View piece : split_outside(block, U";")) {
        const Text text = folded(piece);
        const std::size_t colon = text.find(U':');
        if (colon == npos) continue;
        const View name = trim(View(text).substr(0, colon));
        if (name.empty() || !std::all_of(name.begin(), name.end(), is_ident_char)) continue;
        Declaration declaration{lower(name), Text(trim(View(text).substr(colon + 1)))};
        declaration.important = take_important(declaration.value);
        // Tested after the flag is taken off, so "color: !important" is dropped as well.
        if (!declaration.value.empty()) out.push_back(std::move(declaration));
    }
    return out;
}

// Walks from the back so that the first entry met for a name is its last one, then restores the
// order. The important flag is not consulted, so cascade sorts by it beforehand.
std::vector<Declaration> last_of_each(const std::vector<Declaration>& declarations) {
    std::vector<Declaration> out;
    std::set<Text> seen;
    for (std::size_t i = declarations.size(); i-- > 0;) {
        if (seen.insert(declarations[i].name).second) out.push_back(declarations[i]);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace brimlox::css
