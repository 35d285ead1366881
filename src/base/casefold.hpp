// Unicode case folding, from the Unicode Character Database's CaseFolding.txt
// (the default folding: the Turkic mappings of status T are left out).
#pragma once

#include <string>
#include <string_view>

namespace brimlox {

// Full case folding (status C and F): "Straße" and "STRASSE" fold to the same text.
std::u32string casefold(std::u32string_view text);

// Simple case folding (status C and S): one code point for one, so lengths stay.
char32_t casefold_simple(char32_t c);

// Whether two texts are equal under full case folding.
bool equal_casefolded(std::u32string_view a, std::u32string_view b);

}  // namespace brimlox
