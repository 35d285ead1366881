/*
 * Folds text so that it compares without regard to case, finding code points from 0x80 on by
 * binary search in the generated table, which must stay sorted by code point. Code points the
 * table lacks stay as they are.
 */
#include "casefold.hpp"

#include <algorithm>

#include "casefold_table.hpp"

namespace brimlox {

namespace {

const detail::CaseFoldEntry* find_fold(char32_t c) {
    const auto* begin = detail::kCaseFoldTable;
    const auto* end = begin + detail::kCaseFoldTableSize;
    const auto* it = std::lower_bound(
        begin, end, c,
        [](const detail::CaseFoldEntry& entry, char32_t cp) { return entry.code_point < cp; });
    // The search stops at the first entry not below c, which may be the end or a larger code
    // point.
    return it != end && it->code_point == c ? it : nullptr;
}

}  // namespace

std::u32string casefold(std::u32string_view text) {
    std::u32string out;
    // A starting size only: one code point may fold to as many as three.
    out.reserve(text.size());
    for (const char32_t c : text) {
        // In ASCII only 'A' to 'Z' fold, and most addresses are ASCII.
        if (c < 0x80) {
            out += c >= U'A' && c <= U'Z' ? static_cast<char32_t>(c + (U'a' - U'A')) : c;
        } else if (const auto* entry = find_fold(c)) {
            for (const char32_t f : entry->full) {
                if (f == 0) break;
                out += f;
            }
        } else {
            out += c;
        }
    }
    return out;
}

char32_t casefold_simple(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    const auto* entry = find_fold(c);
    return entry != nullptr ? entry->simple : c;
}

bool equal_casefolded(std::u32string_view a, std::u32string_view b) {
    return casefold(a) == casefold(b);
}

}  // namespace brimlox
