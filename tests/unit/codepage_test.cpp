/*
 * Checks the code page's conversions in both directions, one byte at a time and over a whole text,
 * and then the two ways a character without a byte is handled: a failure or a readable escape. The
 * expectations are those of code page 1252, so the shared fixture skips its tests under another
 * one.
 */
#include "codepage.hpp"

#include <gtest/gtest.h>

#include "errors.hpp"

namespace brimlox {
namespace {

// Windows-1252 as Windows maps it, byte 0x80 to 0x9F; the rest of the bytes are
// their own code point.
constexpr char32_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A skip in SetUp also keeps the test's body from running, so no body needs its own check of the
// code page.
class CodepageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (codepage::number() != 1252) GTEST_SKIP() << "the table is for code page 1252";
    }
};

TEST_F(CodepageTest, EveryByteDecodesAsWindowsMapsItAndEncodesBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // Byte 0x80 expects kHigh1252[0], U+20AC; byte 0x41 lies outside the table and expects
        // U+0041.
        const char32_t expected =
            (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : static_cast<char32_t>(b);
        const std::u32string decoded = codepage::decode(byte);
        ASSERT_EQ(decoded, std::u32string(1, expected)) << "byte " << b;
        ASSERT_EQ(codepage::encode(decoded), byte) << "byte " << b;
    }
}

TEST_F(CodepageTest, AllBytesInOneTextRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(codepage::encode(codepage::decode(all)), all);
}

// U+0100 and U+2212 resemble A and a hyphen, and a lookalike would be as wrong as a question mark;
// U+1F600 takes two units in UTF-16.
TEST_F(CodepageTest, UnmappableCharacterFailsInsteadOfBecomingAQuestionMark) {
    for (const char32_t c : {U'\u0100', U'\u4E2D', U'\U0001F600', U'\u2212'}) {
        const std::u32string text = std::u32string(U"a") + c + U"b";
        EXPECT_FALSE(codepage::try_encode(text).has_value());
        try {
            codepage::encode(text);
            ADD_FAILURE() << "no failure for U+" << std::hex << static_cast<unsigned>(c);
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find("No mapping for the Unicode character U+"),
                      std::string::npos)
                << f.what();
        }
    }
}

TEST_F(CodepageTest, EscapedEncodingKeepsUnmappableCharactersReadable) {
    EXPECT_EQ(codepage::encode_escaped(U"Stra\u00DFe \u4E2D!"),
              "Stra\xDF"
              "e \\u{4E2D}!");
}

}  // namespace
}  // namespace brimlox
