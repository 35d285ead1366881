/*
 * Converts text between UTF-32 and the system's ANSI code page, going through UTF-16 because the
 * Windows conversion calls work on that. All encoding passes through encode_units, whose nullopt
 * means the text did not convert; try_encode hands that on, encode turns it into a failure, and
 * encode_escaped retries character by character and escapes what will not convert.
 */
#include "codepage.hpp"
#include "errors.hpp"
#include "windows_support.hpp"

namespace brimlox::codepage {

namespace {

// The code pages for which WideCharToMultiByte refuses both flags and a default-char pointer.
bool takes_no_flags(UINT cp) {
    return cp == CP_UTF8 || cp == CP_UTF7 || cp == 42 || cp == 54936 ||
           (cp >= 50220 && cp <= 50229) || (cp >= 57002 && cp <= 57011);
}

std::optional<std::string> encode_units(std::u16string_view units) {
    // Windows returns 0 for an empty input, which the check of `n` below would take for a failure.
    if (units.empty()) return std::string();
    const UINT cp = GetACP();
    const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
    const int count = static_cast<int>(units.size());
    if (cp == CP_UTF8) {
        std::string out = utf16_to_utf8(units);
        return out;
    }
    BOOL used_default = FALSE;
    // Without this flag Windows may put a look-alike in place of a missing character and leave
    // used_default unset.
    const DWORD flags = takes_no_flags(cp) ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* used = takes_no_flags(cp) ? nullptr : &used_default;
    const int n = WideCharToMultiByte(cp, flags, wide, count, nullptr, 0, nullptr, used);
    if (n <= 0 || used_default) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, flags, wide, count, out.data(), n, nullptr, used);
    // cppcheck does not see WideCharToMultiByte set used_default through `used`.
    // cppcheck-suppress knownConditionTrueFalse
    if (used_default) return std::nullopt;
    return out;
}

}  // namespace

std::u32string decode(std::string_view bytes) {
    if (bytes.empty()) return {};
    const UINT cp = GetACP();
    const int count = static_cast<int>(bytes.size());
    // The first call only measures, and the flag makes it refuse malformed bytes instead of
    // replacing them.
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
    if (n <= 0)
        fail("Cannot decode text in the code page {}: {}", cp, win32::error_text(GetLastError()));
    std::u16string units(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), count,
                        reinterpret_cast<wchar_t*>(units.data()), n);
    const auto text = utf16_decode(units);
    if (!text) fail("Cannot decode text in the code page {}: an unpaired surrogate", cp);
    return *text;
}

std::optional<std::string> try_encode(std::u32string_view text) {
    return encode_units(utf16_encode(text));
}

std::string encode(std::u32string_view text) {
    if (auto out = try_encode(text)) return *out;
    // The whole text failed, so each code point is tried alone to name the first culprit; a
    // surrogate pair stays together.
    for (char32_t c : text) {
        if (!encode_units(utf16_encode(std::u32string_view(&c, 1))))
            fail(kNoMappingMessage, code_point_label(c), number());
    }
    // Reached when every character converts alone but the whole text did not.
    fail("Cannot encode text in the code page {}", number());
}

std::string encode_escaped(std::u32string_view text) {
    if (auto out = try_encode(text)) return *out;
    std::string out;
    for (char32_t c : text) {
        if (auto one = encode_units(utf16_encode(std::u32string_view(&c, 1)))) {
            out += *one;
        } else {
            out += escape_code_point(c);
        }
    }
    return out;
}

unsigned number() { return GetACP(); }

}  // namespace brimlox::codepage
