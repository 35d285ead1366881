// The case folding table that scripts/gen_casefold.py generates into casefold_table.cpp.
#pragma once

#include <cstddef>

namespace brimlox::detail {

// One code point that folds to something else. `full` holds up to three code points,
// padded with 0.
struct CaseFoldEntry {
    char32_t code_point;
    char32_t simple;
    char32_t full[3];
};

// Sorted by code point.
extern const CaseFoldEntry kCaseFoldTable[];
extern const std::size_t kCaseFoldTableSize;
extern const char kCaseFoldUnicodeVersion[];

}  // namespace brimlox::detail
