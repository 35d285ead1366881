/*
 * Checks that strict UTF-8 and UTF-16 decoding yields no value for malformed input, and that valid
 * text, including characters beyond U+FFFF, converts correctly.
 */
#include "unicode.hpp"

#include <gtest/gtest.h>

namespace brimlox {
namespace {

TEST(Utf8, RejectsMalformedSequences) {
    // In order: a stray continuation byte, "/" overlong in two and three bytes, surrogate U+D800,
    // U+110000 just past the limit, and two truncated sequences.
    const char* bad[] = {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xC3", "a\xE2\x82"};
    for (const char* s : bad) EXPECT_FALSE(utf8_decode(s).has_value()) << s;
    EXPECT_EQ(utf8_decode("a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80"),
              std::u32string(U"a\u00DF\u20AC\U0001F600"));
    EXPECT_EQ(utf8_encode(U"a\u00DF\u20AC\U0001F600"), "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf16, DecodesBothOrdersAndRejectsBrokenInput) {
    // The explicit length keeps embedded zeros. "=" is 0x3D, so the units are 0x0041, 0xD83D and
    // 0xDE00.
    EXPECT_EQ(utf16_decode_bytes(std::string("A\0=\xD8\x00\xDE", 6), false),
              std::u32string(U"A\U0001F600"));
    EXPECT_EQ(utf16_decode_bytes(std::string("\0A\xD8=\xDE\x00", 6), true),
              std::u32string(U"A\U0001F600"));
    // Three bytes leave half a unit over.
    EXPECT_FALSE(utf16_decode_bytes(std::string("A\0B", 3), false).has_value());
    EXPECT_FALSE(utf16_decode(u"\xD800x").has_value());
    EXPECT_FALSE(utf16_decode(u"x\xDC00").has_value());
    EXPECT_FALSE(utf16_decode(std::u16string(1, u'\xD83D')).has_value());
    const std::u32string text = U"Gr\u00FC\u00DF \u4E2D \U0001F600";
    for (bool be : {false, true})
        EXPECT_EQ(utf16_decode_bytes(utf16_encode_bytes(text, be), be), text);
}

}  // namespace
}  // namespace brimlox
