// Conversions between UTF-8, UTF-16 and code points. Decoded text is std::u32string,
// one element per code point.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brimlox {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u32string> utf8_decode(std::string_view bytes);
// Whether the bytes are strict UTF-8, as utf8_decode takes them.
bool utf8_valid(std::string_view bytes);
// Characters in UTF-8 text: every byte that does not continue a character begins one.
std::size_t utf8_chars(std::string_view bytes);
// The offset of character `chars` (from 0) in UTF-8 text, or its size when it has no more.
std::size_t utf8_offset_of(std::string_view bytes, std::size_t chars);
// Lenient: each invalid byte becomes U+FFFD. For messages and paths only.
std::u32string utf8_decode_lenient(std::string_view bytes);
std::string utf8_encode(std::u32string_view text);
std::string utf8_encode(char32_t c);

// The `i`-th UTF-16 unit of `bytes` in the given byte order.
inline char32_t utf16_unit(std::string_view bytes, std::size_t i, bool big_endian) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return static_cast<char32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
}

// The code point the UTF-16 units from `i` on stand for (`unit(k)` gives the k-th of
// `count`): a surrogate pair taken whole, `i` moved past what it read; nothing for an
// unpaired surrogate.
template <typename Unit>
std::optional<char32_t> next_utf16(Unit unit, std::size_t count, std::size_t& i) {
    const char32_t u = unit(i++);
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i >= count) return std::nullopt;
        const char32_t low = unit(i++);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        return static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    return u;
}

// Strict UTF-16 from code units: an unpaired surrogate gives nothing.
std::optional<std::u32string> utf16_decode(std::u16string_view units);
// Strict UTF-16 from bytes in the given order: an odd length gives nothing.
std::optional<std::u32string> utf16_decode_bytes(std::string_view bytes, bool big_endian);
std::u16string utf16_encode(std::u32string_view text);
std::string utf16_encode_bytes(std::u32string_view text, bool big_endian);

// UTF-8 <-> UTF-16 for the Win32 boundary (lenient: invalid input becomes U+FFFD).
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The UTF-16 units of `c` (a surrogate pair above U+FFFF), each handed to `put`. `c` is
// taken as it is: the caller replaces or refuses what UTF-16 cannot hold.
template <typename Put>
void put_utf16(char32_t c, Put put) {
    if (c >= 0x10000) {
        put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        put(static_cast<char16_t>(c));
    }
}

// One UTF-16 unit appended to `out` as two bytes in the given byte order.
inline void append_utf16_unit(std::string& out, char16_t unit, bool big_endian) {
    const auto hi = static_cast<char>(unit >> 8);
    const auto lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
}

// The byte-order marks a file may begin with.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
inline constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

enum class ByteOrderMark { None, Utf8, Utf16LE, Utf16BE };

// The mark `bytes` begin with.
inline ByteOrderMark byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with(kUtf16LEMark)) return ByteOrderMark::Utf16LE;
    if (bytes.starts_with(kUtf16BEMark)) return ByteOrderMark::Utf16BE;
    if (bytes.starts_with(kUtf8Mark)) return ByteOrderMark::Utf8;
    return ByteOrderMark::None;
}

// The length of that mark (0 for none).
inline std::size_t mark_size(ByteOrderMark mark) {
    return mark == ByteOrderMark::None ? 0 : mark == ByteOrderMark::Utf8 ? kUtf8Mark.size() : 2;
}

// ASCII letters in lower case, every other character as it is (HTML and the registry
// fold names so, whatever the code page).
template <typename Char>
constexpr Char ascii_lower(Char c) {
    return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int hex_digit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// Text with each "%XX" (two hexadecimal digits) read as the byte it stands for; any other '%'
// stays as it is.
inline std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// How many bytes of `bytes` `pred` holds for, counted in blocks whose counts fit in a
// byte: a shape compilers turn into vector instructions.
template <typename Pred>
std::size_t count_bytes(std::string_view bytes, Pred pred) {
    constexpr std::size_t kBlock = 255;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + kBlock <= bytes.size(); i += kBlock) {
        unsigned char block = 0;
        for (std::size_t k = 0; k < kBlock; ++k)
            block = static_cast<unsigned char>(block + (pred(p[i + k]) ? 1 : 0));
        count += block;
    }
    for (; i < bytes.size(); ++i) count += pred(p[i]) ? 1 : 0;
    return count;
}

}  // namespace brimlox

namespace brimlox {
// "U+00DF": how messages name a character.
std::string code_point_label(char32_t c);
// "\u{DF}": how logs and consoles write a character their encoding lacks.
std::string escape_code_point(char32_t c);
// The message of an encoding that lacks a character: the label, then the code page number.
inline constexpr const char* kNoMappingMessage =
    "No mapping for the Unicode character {} in the code page {}";
}  // namespace brimlox
