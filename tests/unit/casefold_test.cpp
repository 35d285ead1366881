#include "casefold.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "casefold_table.hpp"
#include "platform.hpp"

namespace brimlox {
namespace {

struct FoldCase {
    std::u32string text;
    std::u32string folded;
};

TEST(Casefold, FoldsByTheFullMappings) {
    const FoldCase cases[] = {
        {U"Someone@Example.COM", U"someone@example.com"},
        {U"Stra\u00DFe", U"strasse"},                    // ß grows to "ss" (status F)
        {U"\u1E9E", U"ss"},                              // capital sharp s
        {U"\uFB01le", U"file"},                          // the ligature fi
        {U"\u0130", U"i\u0307"},                         // dotted capital I, not the Turkic i
        {U"I\u0131", U"i\u0131"},                        // dotless i has no default folding
        {U"\u03A3\u03C3\u03C2", U"\u03C3\u03C3\u03C3"},  // all three sigmas
        {U"\u212A", U"k"},                               // the Kelvin sign
        {U"\U00010400", U"\U00010428"},                  // Deseret, beyond the BMP
        {U"\u1F88", U"\u1F00\u03B9"},                    // Greek with prosgegrammeni, three-way
        {U"\u0390", U"\u03B9\u0308\u0301"},              // three code points
        {U"\u4E2D@x", U"\u4E2D@x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(casefold(c.text), c.folded)
            << "U+" << std::hex << static_cast<unsigned>(c.text[0]);
    }
}

TEST(Casefold, SimpleFoldingKeepsOneCodePoint) {
    EXPECT_EQ(casefold_simple(U'A'), U'a');
    EXPECT_EQ(casefold_simple(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(casefold_simple(U'\u1E9E'), U'\u00DF');  // status S
    EXPECT_EQ(casefold_simple(U'\u0130'), U'\u0130');  // only F and T mappings
    EXPECT_EQ(casefold_simple(U'\u00C9'), U'\u00E9');
}

TEST(Casefold, AddressesEqualUnderFolding) {
    EXPECT_TRUE(equal_casefolded(U"STRASSE@EXAMPLE.COM", U"stra\u00DFe@example.com"));
    EXPECT_TRUE(equal_casefolded(U"\u00C9lise@example.com", U"\u00E9LISE@EXAMPLE.COM"));
    EXPECT_FALSE(equal_casefolded(U" a@example.com", U"a@example.com"));
    EXPECT_FALSE(equal_casefolded(U"\u0131@example.com", U"i@example.com"));
}

// The checked-in table must be what the generator makes of the Unicode data installed
// here; a stale or mis-generated table shows up as the first differing mapping.
TEST(Casefold, TableMatchesTheInstalledCaseFoldingFile) {
    std::ifstream in(platform::to_path("/usr/share/unicode/CaseFolding.txt"));
    if (!in) GTEST_SKIP() << "no /usr/share/unicode/CaseFolding.txt (Debian's unicode-data)";
    std::string line;
    std::getline(in, line);
    if (line.find(std::string("CaseFolding-") + detail::kCaseFoldUnicodeVersion) ==
        std::string::npos) {
        GTEST_SKIP() << "installed " << line << ", table from " << detail::kCaseFoldUnicodeVersion;
    }
    std::map<char32_t, std::u32string> full;
    std::map<char32_t, char32_t> simple;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, status, mapping;
        std::getline(fields, code, ';');
        std::getline(fields, status, ';');
        std::getline(fields, mapping, ';');
        const auto cp = static_cast<char32_t>(std::stoul(code, nullptr, 16));
        std::u32string target;
        std::istringstream parts(mapping);
        for (std::string part; parts >> part;) {
            target += static_cast<char32_t>(std::stoul(part, nullptr, 16));
        }
        if (status == " C" || status == " F") full[cp] = target;
        if (status == " C" || status == " S") simple[cp] = target[0];
    }
    ASSERT_GT(full.size(), 1000u);
    for (const auto& [cp, target] : full) {
        ASSERT_EQ(casefold(std::u32string(1, cp)), target) << "U+" << std::hex << unsigned(cp);
    }
    for (const auto& [cp, target] : simple) {
        ASSERT_EQ(casefold_simple(cp), target) << "U+" << std::hex << unsigned(cp);
    }
    // Every entry of the table comes from the file.
    for (std::size_t i = 0; i < detail::kCaseFoldTableSize; ++i) {
        const char32_t cp = detail::kCaseFoldTable[i].code_point;
        EXPECT_TRUE(full.count(cp) != 0 || simple.count(cp) != 0)
            << "U+" << std::hex << unsigned(cp);
    }
}

}  // namespace
}  // namespace brimlox
