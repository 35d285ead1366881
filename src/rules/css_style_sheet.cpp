/*
 * Collects the rules of style blocks and works out which declarations win for an element.
 * StyleSheet::add scans a block from left to right, cuts out one prelude and body at a time, and
 * hands them to parse_selector and parse_declarations; what it cannot use goes through note.
 * cascade then reads the stored rules without changing them. Blocks must be added in document
 * order, because rule order decides between declarations of equal weight.
 */
#include "css_style_sheet.hpp"

#include <algorithm>
#include <optional>

namespace brimlox::css {

namespace {

// At-rules that hold nothing a disclaimer's text is shown with in a mail: fonts' panose
// numbers, Word's page and list definitions, the sheet's character set and namespaces.
bool leaves_the_look(View name) {
    static constexpr View kNames[] = {U"font-face", U"page", U"list", U"charset", U"namespace"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

enum class Media { Screen, Print, Unknown };

// Where the rules of "@media <list>" apply: on every screen (a query of "all" or "screen"
// alone), on paper only (every query "print"), or where this cannot tell (a width, an
// orientation, another medium).
Media media_of(View list) {
    // One screen query settles the list, so "print, screen" gives Screen. "screen and (max-width:
    // 600px)" equals none of the known words and gives Unknown.
    bool all_print = true;
    for (const View piece : split_outside(list, U",")) {
        Text query = lower(folded(piece));
        if (query.substr(0, 5) == U"only ") query.erase(0, 5);
        if (query == U"all" || query == U"screen") return Media::Screen;
        if (query != U"print") all_print = false;
    }
    return all_print ? Media::Print : Media::Unknown;
}

}  // namespace

// Keeps the first mention only, so a selector repeated in several blocks is reported once.
void StyleSheet::note(Text what) {
    if (std::find(not_carried_.begin(), not_carried_.end(), what) == not_carried_.end())
        not_carried_.push_back(std::move(what));
}

void StyleSheet::add(View css) {
    for (std::size_t i = 0; i < css.size();) {
        // Has to come before the other tests, so that a brace or '@' inside a comment is not taken
        // for the start of a rule.
        const std::size_t past = past_comment_or_string(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (is_space(css[i])) {
            ++i;
            continue;
        }
        if (starts_with(css, i, U"<!--") || starts_with(css, i, U"-->")) {
            i += css[i] == U'<' ? 4 : 3;
            continue;
        }
        // An at-rule ends at its ';' or with its block; a rule's prelude at its block.
        const bool at_rule = css[i] == U'@';
        const std::size_t open = find_outside(css, i, at_rule ? U";{" : U"{");
        // Trailing text with neither a block nor a ';' is dropped without a note.
        if (open == npos) return;
        const View prelude = css.substr(i, open - i);
        // The body means something only if css[open] is '{'; the test for `media` below checks
        // that before the body is used. A body that is never closed runs to the end of the sheet.
        const std::size_t close = css[open] == U';' ? open : find_outside(css, open + 1, U"}");
        const View block = css.substr(open + 1, close == npos ? npos : close - open - 1);
        i = close == npos ? css.size() : close + 1;
        if (at_rule) {
            // Starts at 1 to step over the '@'; read_ident leaves `k` behind the name, where the
            // media list begins.
            std::size_t k = 1;
            const Text name = lower(read_ident(prelude, k));
            const Media media = name == U"media" && css[open] == U'{' ? media_of(prelude.substr(k))
                                                                      : Media::Unknown;
            if (media == Media::Screen) {
                // The recursion appends the inner rules at this point, so they keep their place
                // between the rules before and after the @media block.
                add(block);
            } else if (media != Media::Print && !leaves_the_look(name)) {
                note(U"the at-rule @" + name +
                     (name == U"media" ? U" " + folded(prelude.substr(k)) : Text()));
            }
            continue;
        }
        Rule rule;
        // Selectors stand or fall one by one: "p, a + b" keeps p and notes the other.
        for (const View piece : split_outside(prelude, U",")) {
            Text not_read;
            if (auto selector = parse_selector(piece, not_read)) {
                rule.selectors.push_back(std::move(*selector));
            } else {
                note(U"the selector '" + folded(piece) + U"' (" + not_read + U")");
            }
        }
        // Together with the test on the declarations, this gives every stored rule at least one
        // selector and one declaration.
        if (rule.selectors.empty()) continue;
        rule.declarations = parse_declarations(block);
        if (!rule.declarations.empty()) rules_.push_back(std::move(rule));
    }
}

// Gives each matching rule the specificity of its strongest matching selector, sorts from weakest
// to strongest, and lets last_of_each keep the winners. If p sets red, .x sets blue and a later p
// sets green, an element p with class x gets the order red, green, blue and ends up blue; were the
// red important, it would win.
std::vector<Declaration> cascade(const StyleSheet& sheet, const SelectorElement& element) {
    struct Applied {
        // Points into the sheet's rules, which stay unchanged during the call; only the sorted
        // entries are copied.
        const Declaration* declaration;
        Specificity specificity;
    };
    std::vector<Applied> applied;
    for (const Rule& rule : sheet.rules()) {
        std::optional<Specificity> best;
        for (const Selector& selector : rule.selectors) {
            if (matches(selector, element) && (!best || *best < selector.specificity))
                best = selector.specificity;
        }
        if (!best) continue;
        for (const Declaration& declaration : rule.declarations)
            applied.push_back({&declaration, *best});
    }
    // The sort must be stable: entries of equal weight keep the order of the rules, and the later
    // one wins.
    std::stable_sort(applied.begin(), applied.end(), [](const Applied& a, const Applied& b) {
        if (a.declaration->important != b.declaration->important) return b.declaration->important;
        return a.specificity < b.specificity;
    });
    std::vector<Declaration> ordered;
    ordered.reserve(applied.size());
    for (const Applied& entry : applied) ordered.push_back(*entry.declaration);
    return last_of_each(ordered);
}

}  // namespace brimlox::css
