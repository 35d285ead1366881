/*
 * Converts text between UTF-8, UTF-16 and code points. The strict decoders give nothing at the
 * first malformed sequence, while the lenient conversions put U+FFFD in its place and go on.
 * Strict decoding, lenient decoding and validation of UTF-8 share one sequence decoder, so they
 * agree on what is valid. The encoders replace surrogates and values above U+10FFFF before the
 * bytes or units are formed, so callers that must refuse such values have to check first.
 */
#include "unicode.hpp"

#include <cstdint>
#include <cstring>

namespace brimlox {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; returns false when it is invalid.
bool decode_one(std::string_view s, std::size_t& i, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    }
    int extra = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        min = 0x80;
        out = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        min = 0x800;
        out = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        min = 0x10000;
        out = b0 & 0x07;
    } else {
        return false;
    }
    // Tested before the loop reads ahead: a sequence cut off by the end of the text is invalid.
    if (s.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        // Six bits per byte: E2 82 AC starts with 0x2, becomes 0x82 and ends as 0x20AC.
        out = (out << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out everything: E0 80 80 decodes to 0, below the minimum
    // 0x800, and F4 90 80 80 to 0x110000.
    if (out < min || out > 0x10FFFF || is_surrogate(out)) return false;
    i += extra + 1;
    return true;
}

// Expects a code point already cleared of surrogates and values above U+10FFFF. U+00E9 takes the
// second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c) {
    put_utf16(c, [&out](char16_t unit) { out += unit; });
}

}  // namespace

std::optional<std::u32string> utf8_decode(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    char32_t c = 0;
    while (i < bytes.size()) {
        if (!decode_one(bytes, i, c)) return std::nullopt;
        out += c;
    }
    return out;
}

bool utf8_valid(std::string_view bytes) {
    std::size_t i = 0;
    char32_t c = 0;
    while (i < bytes.size()) {
        // ASCII eight bytes at a time: most text is nearly all ASCII.
        while (i + 8 <= bytes.size()) {
            // Copied with memcpy because the text may start at any alignment. The mask tests the
            // top bit of each byte, so the machine's byte order does not matter.
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        // The block loop may have used up the text, and decode_one must not be called at its end.
        if (i == bytes.size()) break;
        if (!decode_one(bytes, i, c)) return false;
    }
    return true;
}

namespace {

bool continues(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_chars(std::string_view bytes) {
    // The bytes are not validated: a stray continuation byte simply adds nothing to the count.
    return bytes.size() - count_bytes(bytes, continues);
}

std::size_t utf8_offset_of(std::string_view bytes, std::size_t chars) {
    // Whole blocks are passed over by counting the characters they begin.
    constexpr std::size_t kBlock = 255;
    std::size_t i = 0;
    // For character 300 of 1000 ASCII bytes, the first block takes off 255 and leaves 45; the
    // second begins more than 45, so the byte loop starts at 255 and returns 300.
    for (; bytes.size() - i > kBlock; i += kBlock) {
        const std::size_t begun = kBlock - count_bytes(bytes.substr(i, kBlock), continues);
        // When the counts are equal the block is still passed: the wanted character is the next
        // one to begin after it.
        if (begun > chars) break;
        chars -= begun;
    }
    for (; i < bytes.size(); ++i) {
        // A block may end inside a character, so the leftover continuation bytes are skipped here
        // before any counting.
        if (continues(static_cast<unsigned char>(bytes[i]))) continue;
        if (chars == 0) return i;
        --chars;
    }
    return i;
}

std::u32string utf8_decode_lenient(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    char32_t c = 0;
    while (i < bytes.size()) {
        if (decode_one(bytes, i, c)) {
            out += c;
        } else {
            out += kReplacement;
            // Only one byte is passed over, so a valid character right behind a broken one
            // survives. The truncated pair E2 82 gives two replacements.
            ++i;
        }
    }
    return out;
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    // One byte per code point is only the least size; text outside ASCII makes the string grow.
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, (c > 0x10FFFF || is_surrogate(c)) ? kReplacement : c);
    return out;
}

std::string utf8_encode(char32_t c) { return utf8_encode(std::u32string_view(&c, 1)); }

namespace {

// Strict UTF-16 from `count` units, `unit(i)` giving the i-th: an unpaired surrogate
// gives nothing.
template <typename Unit>
std::optional<std::u32string> decode_units(std::size_t count, Unit unit) {
    std::u32string out;
    out.reserve(count);
    // The header has no increment because next_utf16 moves `i` itself, by one unit or by two for a
    // pair.
    for (std::size_t i = 0; i < count;) {
        const std::optional<char32_t> c = next_utf16(unit, count, i);
        if (!c) return std::nullopt;
        out += *c;
    }
    return out;
}

}  // namespace

std::optional<std::u32string> utf16_decode(std::u16string_view units) {
    return decode_units(units.size(), [units](std::size_t i) { return char32_t{units[i]}; });
}

std::optional<std::u32string> utf16_decode_bytes(std::string_view bytes, bool big_endian) {
    // Half a unit at the end cannot be decoded, and the halved count below would silently drop it.
    if (bytes.size() % 2 != 0) return std::nullopt;
    // Straight from the bytes: no copy of the text in code units on the way.
    return decode_units(bytes.size() / 2, [bytes, big_endian](std::size_t i) {
        return utf16_unit(bytes, i, big_endian);
    });
}

std::u16string utf16_encode(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf16(out, (c > 0x10FFFF || is_surrogate(c)) ? kReplacement : c);
    return out;
}

std::string utf16_encode_bytes(std::u32string_view text, bool big_endian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&out, big_endian](char16_t unit) {
        append_utf16_unit(out, unit, big_endian);
    };
    // The replacement comes first because put_utf16 would split or truncate whatever value it is
    // given.
    for (char32_t c : text) put_utf16((c > 0x10FFFF || is_surrogate(c)) ? kReplacement : c, put);
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    return utf16_encode(utf8_decode_lenient(utf8));
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::u32string text;
    text.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t u = utf16[i];
        // A high surrogate counts as a pair only with a low one behind it. D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600. Otherwise only this unit is replaced, and the next is read
        // on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            text += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            // Passes over the low surrogate, which would otherwise be replaced as an unpaired one.
            ++i;
        } else {
            text += is_surrogate(u) ? kReplacement : u;
        }
    }
    return utf8_encode(text);
}

}  // namespace brimlox

#include <cstdio>

namespace brimlox {

std::string code_point_label(char32_t c) {
    // Even eight hexadecimal digits fit: with "U+" and the terminator they take 11 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

std::string escape_code_point(char32_t c) {
    char buf[16];
    // No padding is needed, since the closing brace marks where the number ends.
    std::snprintf(buf, sizeof buf, "\\u{%X}", static_cast<unsigned>(c));
    return buf;
}

}  // namespace brimlox
