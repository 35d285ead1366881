#include "documents_io.hpp"

#include <optional>
#include <utility>

#include "errors.hpp"
#include "logger.hpp"
#include "platform/codepage.hpp"
#include "platform/file_contents.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

struct DecodedText {
    std::u32string text;
    TextEncoding encoding;
};

bool has_high_byte(std::string_view bytes) {
    for (char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) return true;
    }
    return false;
}

// The decoding that a byte-order mark selects (or, for disclaimer files, UTF-8
// itself); nothing when there is none or the bytes do not decode that way, which
// leaves the file to the code page.
std::optional<DecodedText> decode_unicode(std::string_view bytes, ReadRule rule) {
    auto take = [](std::optional<std::u32string> text,
                   TextEncoding encoding) -> std::optional<DecodedText> {
        if (!text) return std::nullopt;
        return DecodedText{std::move(*text), encoding};
    };
    if (bytes.starts_with(kUtf16LEMark))
        return take(utf16_decode_bytes(bytes.substr(2), false), TextEncoding::Utf16LE);
    if (bytes.starts_with(kUtf16BEMark))
        return take(utf16_decode_bytes(bytes.substr(2), true), TextEncoding::Utf16BE);
    if (bytes.starts_with(kUtf8Mark))
        return take(utf8_decode(bytes.substr(kUtf8Mark.size())), TextEncoding::Utf8WithMark);
    if (rule == ReadRule::Disclaimer && has_high_byte(bytes))
        return take(utf8_decode(bytes), TextEncoding::Utf8);
    return std::nullopt;
}

// CR LF and a lone CR each become one '\n', in place.
void normalise_line_ends(std::u32string& text) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r') {
            if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            c = U'\n';
        }
        text[out++] = c;
    }
    text.resize(out);
}

// The text as written to a file: each '\n' as CR LF.
std::u32string with_crlf(const Lines& lines) {
    std::size_t total = 0;
    for (const auto& entry : lines) total += entry.size() + entry.size() / 8;
    std::u32string text;
    text.reserve(total);
    for (const auto& entry : lines) {
        for (char32_t c : entry) {
            if (c == U'\n') text += U'\r';
            text += c;
        }
    }
    return text;
}

// UTF-8 and UTF-16 represent every code point except the surrogates.
void check_unicode_scalars(std::u32string_view text) {
    for (char32_t c : text) {
        if (is_surrogate(c) || c > 0x10FFFF)
            fail("The character {} cannot be written in a Unicode encoding", code_point_label(c));
    }
}

}  // namespace

Document decode_document(std::string_view bytes, const std::string& file_path, ReadRule rule,
                         CodePageDecoder decode_code_page) {
    if (bytes.empty()) return {};
    DecodedText decoded;
    if (auto unicode = decode_unicode(bytes, rule)) {
        decoded = std::move(*unicode);
    } else {
        try {
            decoded.text =
                decode_code_page != nullptr ? decode_code_page(bytes) : codepage::decode(bytes);
            decoded.encoding = TextEncoding::CodePage;
        } catch (const Failure& f) {
            const std::string message = format_message(
                "Unable to load file at {}. Attempted UTF16 and default. With error: {}", file_path,
                f.what());
            LOG_ERROR(message);
            throw Failure(message);
        }
    }
    normalise_line_ends(decoded.text);
    return {split_lines(decoded.text), decoded.encoding};
}

Document read_document(const std::string& file_path, ReadRule rule) {
    return decode_document(platform::read_file_bytes(file_path), file_path, rule);
}

Lines _get_file_lines(const std::string& file_path) { return read_document(file_path).lines; }

Lines read_disclaimer_file(const std::string& file_path) {
    return read_document(file_path, ReadRule::Disclaimer).lines;
}

std::string encode_document(const Lines& lines, TextEncoding encoding) {
    const std::u32string text = with_crlf(lines);
    switch (encoding) {
        case TextEncoding::CodePage:
            return codepage::encode(text);
        case TextEncoding::Utf8:
            check_unicode_scalars(text);
            return utf8_encode(text);
        case TextEncoding::Utf8WithMark:
            check_unicode_scalars(text);
            return "\xEF\xBB\xBF" + utf8_encode(text);
        case TextEncoding::Utf16LE:
            check_unicode_scalars(text);
            return "\xFF\xFE" + utf16_encode_bytes(text, false);
        case TextEncoding::Utf16BE:
            check_unicode_scalars(text);
            return "\xFE\xFF" + utf16_encode_bytes(text, true);
    }
    fail("Unknown text encoding {}", static_cast<int>(encoding));
}

void write_document(const std::string& file_path, const Lines& lines, TextEncoding encoding) {
    const std::string bytes = encode_document(lines, encoding);
    platform::replace_file_atomically(file_path, bytes);
}

}  // namespace brimlox
