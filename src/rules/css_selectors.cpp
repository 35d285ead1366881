/*
 * Parses one selector into compounds and tests it against an element and its ancestors.
 * parse_selector folds the text, then lets read_compound consume one compound at a time from a
 * shared index, adding to one specificity for the whole selector. The parts are stored in reverse,
 * because matching starts at the element itself and climbs the parent pointers. Whatever cannot be
 * read ends the parse with a phrase in not_read, which StyleSheet::add puts into its notes.
 */
#include "css_selectors.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace brimlox::css {

namespace {

// Pseudo-classes of a state that a disclaimer's elements are not in when the mail is read.
bool is_state(View name) {
    static constexpr View kStates[] = {U"visited", U"hover",         U"active",
                                       U"focus",   U"focus-visible", U"focus-within",
                                       U"target",  U"checked",       U"disabled"};
    return std::find(std::begin(kStates), std::end(kStates), name) != std::end(kStates);
}

// The compound at `i` of `text`, which is moved past it.
std::optional<Compound> read_compound(View text, std::size_t& i, Text& not_read,
                                      Specificity& specificity) {
    // A failure leaves `i` and `specificity` partly advanced, so the caller has to give up the
    // whole selector, as parse_selector does.
    Compound compound;
    const std::size_t begin = i;
    if (i < text.size() && text[i] == U'*') {
        ++i;
    } else if (const View type = read_ident(text, i); !type.empty()) {
        compound.type = lower(type);
        ++specificity[2];
    }
    // These stops are the white space and combinators that parse_selector handles itself; anything
    // else must be read here as part of the compound.
    while (i < text.size() && !is_space(text[i]) && text[i] != U'>' && text[i] != U'+' &&
           text[i] != U'~') {
        const char32_t c = text[i++];
        if (c == U'[') {
            not_read = U"an attribute selector";
            return std::nullopt;
        }
        if (c == U':' && i < text.size() && text[i] == U':') {
            ++i;
            not_read = U"the pseudo-element '::" + Text(read_ident(text, i)) + U"'";
            return std::nullopt;
        }
        // The character in `c` is already consumed, so this is the name after '.', '#' or ':'. An
        // empty one, as in "p.", makes the selector unreadable.
        const View name = read_ident(text, i);
        if (name.empty()) {
            not_read = U"'" + Text(text.substr(begin)) + U"'";
            return std::nullopt;
        }
        if (c == U'.') {
            compound.classes.emplace_back(name);
            ++specificity[1];
        } else if (c == U'#' && compound.id.empty()) {
            // A second id does not pass this test and ends in the last branch, since Compound has
            // room for only one.
            compound.id = name;
            ++specificity[0];
        } else if (c == U':' && (lower(name) == U"link" || lower(name) == U"any-link")) {
            compound.link = true;
            ++specificity[1];
        } else if (c == U':' && is_state(lower(name))) {
            // The state still counts towards the specificity, though matches_compound turns the
            // compound down whatever the element is.
            compound.link = compound.link || lower(name) == U"visited";
            compound.in_a_state = true;
            ++specificity[1];
        } else if (c == U':') {
            not_read = U"the pseudo-class ':" + lower(name) + U"'";
            return std::nullopt;
        } else {
            not_read = U"'" + Text(text.substr(begin)) + U"'";
            return std::nullopt;
        }
    }
    // Reached when nothing stood where a compound was due: "> a" fails on its first compound, "a
    // >" on its second.
    if (i == begin) {
        not_read = U"'" + Text(text) + U"'";
        return std::nullopt;
    }
    return compound;
}

// An empty type or id in the compound puts no condition on the element. Types compare in lower
// case on both sides, ids and classes exactly as written, and the element may have more classes
// than the compound names.
bool matches_compound(const Compound& compound, const SelectorElement& element) {
    if (compound.in_a_state) return false;
    if (!compound.type.empty() && compound.type != element.name) return false;
    if (!compound.id.empty() && compound.id != element.id) return false;
    if (compound.link && !element.link) return false;
    return std::all_of(compound.classes.begin(), compound.classes.end(), [&](const Text& name) {
        return std::find(element.classes.begin(), element.classes.end(), name) !=
               element.classes.end();
    });
}

// Whether compounds[k..] match `element` and its ancestors as the combinators say. Where
// they do not, (k, element) goes into `failed`: a deep tree and a long selector then cost
// as many steps as there are compounds and ancestors, not one for every way to pair them.
bool matches_from(const Selector& selector, std::size_t k, const SelectorElement& element,
                  std::set<std::pair<std::size_t, const SelectorElement*>>& failed) {
    if (!matches_compound(selector.compounds[k], element)) return false;
    // Past this test compounds[k + 1] exists, and so does combinators[k], as there is one
    // combinator fewer than compounds.
    if (k + 1 == selector.compounds.size()) return true;
    if (failed.count({k, &element}) != 0) return false;
    bool found = false;
    if (selector.combinators[k] == Combinator::Child) {
        found = element.parent && matches_from(selector, k + 1, *element.parent, failed);
    } else {
        // The nearest matching ancestor need not be the right one. For "div > p a" and an a inside
        // p, span, p, div (innermost first), the inner p fails because its parent is the span; the
        // climb goes on to the outer p, whose parent is the div.
        for (const SelectorElement* up = element.parent; up && !found; up = up->parent)
            found = matches_from(selector, k + 1, *up, failed);
    }
    if (!found) failed.insert({k, &element});
    return found;
}

}  // namespace

std::optional<Selector> parse_selector(View piece, Text& not_read) {
    const Text text = folded(piece);
    if (text.empty()) {
        not_read = U"an empty selector";
        return std::nullopt;
    }
    // For "td p.note > a:link" the compounds end up as a:link, p.note, td, the combinators as
    // Child, Descendant, and the specificity as {0, 2, 3}.
    Selector selector;
    std::vector<Compound> left_to_right;
    std::vector<Combinator> joins;
    std::size_t i = 0;
    while (true) {
        auto compound = read_compound(text, i, not_read, selector.specificity);
        if (!compound) return std::nullopt;
        left_to_right.push_back(std::move(*compound));
        // White space alone means a descendant, but it may also just surround a '>', so the choice
        // waits until the spaces are skipped; "a>b" and "a > b" read alike.
        Combinator combinator = Combinator::Descendant;
        while (i < text.size() && is_space(text[i])) ++i;
        // Leaving before a combinator is pushed keeps `joins` one shorter than the compounds.
        if (i == text.size()) break;
        if (text[i] == U'+' || text[i] == U'~') {
            not_read = U"the sibling combinator '" + Text(1, text[i]) + U"'";
            return std::nullopt;
        }
        if (text[i] == U'>') {
            combinator = Combinator::Child;
            ++i;
            while (i < text.size() && is_space(text[i])) ++i;
        }
        joins.push_back(combinator);
    }
    selector.compounds.assign(left_to_right.rbegin(), left_to_right.rend());
    selector.combinators.assign(joins.rbegin(), joins.rend());
    return selector;
}

// The set of failures must be new for each call: its keys are positions in this one selector and
// addresses of elements.
bool matches(const Selector& selector, const SelectorElement& element) {
    std::set<std::pair<std::size_t, const SelectorElement*>> failed;
    return matches_from(selector, 0, element, failed);
}

}  // namespace brimlox::css
