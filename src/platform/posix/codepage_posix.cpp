// Windows-1252 as Windows itself maps it: 0x80-0x9F hold the typographic letters,
// and the five bytes the standard leaves out map to the C1 control of the same value.
#include <array>
#include <cstdio>
#include <utility>

#include "codepage.hpp"
#include "errors.hpp"
#include "unicode.hpp"

namespace brimlox::codepage {

namespace {

constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t decode_byte(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : b; }

// Returns -1 when the character has no byte.
int encode_char(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    }
    return -1;
}

}  // namespace

std::u32string decode(std::string_view bytes) {
    std::u32string out(bytes.size(), U'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = decode_byte(static_cast<unsigned char>(bytes[i]));
    return out;
}

std::optional<std::string> try_encode(std::u32string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int b = encode_char(text[i]);
        if (b < 0) return std::nullopt;
        out[i] = static_cast<char>(b);
    }
    return out;
}

std::string encode(std::u32string_view text) {
    // One pass when every character has its byte, as nearly always; a second only to
    // name the first one that has none.
    if (auto out = try_encode(text)) return std::move(*out);
    for (char32_t c : text) {
        if (encode_char(c) < 0) fail(kNoMappingMessage, code_point_label(c), number());
    }
    fail("Cannot encode text in the code page {}", number());
}

std::string encode_escaped(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        const int b = encode_char(c);
        if (b >= 0) {
            out += static_cast<char>(b);
        } else {
            out += escape_code_point(c);
        }
    }
    return out;
}

unsigned number() { return 1252; }

}  // namespace brimlox::codepage
