// The ANSI code page: every byte sequence reads and writes back unchanged (the stand-in
// promises it for all bytes; a real code page for whatever it decodes), and encoding
// fails only with the system's message, exactly when the strict form says it cannot.
#include <cstddef>
#include <cstdint>

#include "codepage.hpp"
#include "fuzz_support.hpp"

using namespace brimlox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::u32string decoded;
    const bool read = fuzz::succeeds([&] { decoded = codepage::decode(bytes); });
    if (codepage::number() == 1252) FUZZ_CHECK(read);
    if (read) {
        const auto back = codepage::try_encode(decoded);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == bytes);
    }

    // Code points from the input, two bytes each: mostly outside the code page.
    std::u32string text(size / 2, U'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char32_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    std::string encoded;
    const bool written = fuzz::succeeds([&] { encoded = codepage::encode(text); });
    const auto tried = codepage::try_encode(text);
    FUZZ_CHECK(written == tried.has_value());
    if (written) {
        FUZZ_CHECK(encoded == *tried);
        FUZZ_CHECK(codepage::encode_escaped(text) == encoded);
    } else {
        FUZZ_CHECK(codepage::encode_escaped(text).find("\\u{") != std::string::npos);
    }
    return 0;
}
