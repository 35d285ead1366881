// The UTF-8 and UTF-16 codecs: strict decoding accepts exactly what encodes back to the
// same bytes, and the lenient forms never produce what the strict ones reject.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "unicode.hpp"

using namespace brimlox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto text = utf8_decode(bytes)) {
        FUZZ_CHECK(utf8_encode(*text) == bytes);
        FUZZ_CHECK(utf8_decode_lenient(bytes) == *text);
    } else {
        FUZZ_CHECK(utf8_decode_lenient(bytes).find(U'\uFFFD') != std::u32string::npos);
    }
    FUZZ_CHECK(utf8_decode(utf8_encode(utf8_decode_lenient(bytes))).has_value());

    for (const bool big_endian : {false, true}) {
        const auto text = utf16_decode_bytes(bytes, big_endian);
        if (size % 2 != 0) FUZZ_CHECK(!text.has_value());
        if (text) FUZZ_CHECK(utf16_encode_bytes(*text, big_endian) == bytes);
    }

    // Code units straight from the input, as the Win32 boundary would hand them over.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    const std::string utf8 = utf16_to_utf8(units);
    FUZZ_CHECK(utf8_decode(utf8).has_value());
    if (const auto text = utf16_decode(units)) {
        FUZZ_CHECK(utf8_to_utf16(utf8) == units);
        FUZZ_CHECK(utf16_encode(*text) == units);
    }

    // Arbitrary code points, surrogates and values past U+10FFFF included.
    std::u32string points(size / 4, U'\0');
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] =
            static_cast<char32_t>(data[4 * i] | data[4 * i + 1] << 8 | data[4 * i + 2] << 16 |
                                  std::uint32_t{data[4 * i + 3]} << 24);
    }
    FUZZ_CHECK(utf8_decode(utf8_encode(points)).has_value());
    FUZZ_CHECK(utf16_decode(utf16_encode(points)).has_value());
    return 0;
}
