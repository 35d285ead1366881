/*
 * Loads files into lists of entries and writes them back, keeping the encoding found so that a
 * caller can pass it on when saving. Reading tries a byte-order mark first, then plain UTF-8 for
 * disclaimer files, and leaves the rest to the code page; line ends then become '\n'. Writing runs
 * the other way: entries are gathered into pieces with CR LF, checked, encoded and appended behind
 * the mark. The whole output is built in memory before the target file is replaced.
 */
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
        // The cast matters where char is signed: there a byte such as 0xE9 is negative and would
        // never compare as 0x80 or more.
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
        // A failed decoding drops the encoding too, so a file with a mark but malformed contents
        // goes to the code page with its mark bytes still in front.
        if (!text) return std::nullopt;
        return DecodedText{std::move(*text), encoding};
    };
    if (bytes.starts_with(kUtf16LEMark))
        return take(utf16_decode_bytes(bytes.substr(2), false), TextEncoding::Utf16LE);
    if (bytes.starts_with(kUtf16BEMark))
        return take(utf16_decode_bytes(bytes.substr(2), true), TextEncoding::Utf16BE);
    if (bytes.starts_with(kUtf8Mark))
        return take(utf8_decode(bytes.substr(kUtf8Mark.size())), TextEncoding::Utf8WithMark);
    // Pure ASCII is left to the code page even under the disclaimer rule; only a byte of 0x80 or
    // more makes UTF-8 worth trying.
    if (rule == ReadRule::Disclaimer && has_high_byte(bytes))
        return take(utf8_decode(bytes), TextEncoding::Utf8);
    return std::nullopt;
}

// The text's entries, each ending after one '\n', with CR LF and a lone CR each becoming
// one '\n' on the way: one pass, and each entry allocated once at its final size.
Lines split_normalised(std::u32string_view text) {
    Lines out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = begin;
        while (end < text.size() && text[end] != U'\n' && text[end] != U'\r') ++end;
        std::u32string entry;
        const bool has_end = end < text.size();
        // The length is known by now, with one more for the '\n' if a line end was found; the last
        // entry may have none.
        entry.reserve(end - begin + (has_end ? 1 : 0));
        entry.append(text.substr(begin, end - begin));
        if (has_end) {
            entry.push_back(U'\n');
            // In "a\r\nb" the scan stops at index 1; this step moves to 2 and the next to 3, so
            // the pair gives one '\n' and the next entry starts at "b". Without it the '\n' would
            // make an entry of its own.
            if (text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n') ++end;
            ++end;
        }
        out.push_back(std::move(entry));
        begin = end;
    }
    return out;
}

// The text as written to a file, each '\n' as CR LF, in pieces of about `kPiece` code
// points, so that no copy of the whole text in code points is ever made; `emit` gets
// the pieces in order.
constexpr std::size_t kPiece = 1 << 14;

template <typename Emit>
void with_crlf(const Lines& lines, Emit emit) {
    std::u32string piece;
    piece.reserve(kPiece + 1);
    for (const auto& entry : lines) {
        // An entry may hold several '\n' or none, so it is searched to its end. A '\r' already in
        // the entry is copied unchanged.
        for (std::size_t from = 0; from < entry.size();) {
            const std::size_t nl = entry.find(U'\n', from);
            const std::size_t end = nl == std::u32string::npos ? entry.size() : nl;
            piece.append(entry, from, end - from);
            if (nl != std::u32string::npos) piece.append(U"\r\n");
            from = nl == std::u32string::npos ? entry.size() : nl + 1;
        }
        // Tested only after a whole entry, so a piece can exceed `kPiece` by the length of its
        // last entry. The view passed on is valid only during the call, as the buffer is cleared
        // and reused.
        if (piece.size() >= kPiece) {
            emit(std::u32string_view(piece));
            piece.clear();
        }
    }
    // An empty list emits nothing, so its encoded form is just the mark, if the encoding has one.
    if (!piece.empty()) emit(std::u32string_view(piece));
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
    // Empty input skips detection altogether and gives a default Document.
    if (bytes.empty()) return {};
    DecodedText decoded;
    // Nothing here means either no mark or a failed decoding; the code page gets the complete
    // bytes in both cases.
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
    return {split_normalised(decoded.text), decoded.encoding};
}

Document read_document(const std::string& file_path, ReadRule rule) {
    return decode_document(platform::read_file_bytes(file_path), file_path, rule);
}

Lines _get_file_lines(const std::string& file_path) { return read_document(file_path).lines; }

Lines read_disclaimer_file(const std::string& file_path) {
    return read_document(file_path, ReadRule::Disclaimer).lines;
}

std::string encode_document(const Lines& lines, TextEncoding encoding) {
    std::size_t chars = 0;
    // The extra one allows for the CR added to an entry's '\n': "ab\n" has 3 characters and is
    // written as 4. This sizes the reservation only, and the string still grows for characters
    // that need more bytes.
    for (const auto& entry : lines) chars += entry.size() + 1;
    std::string out;
    const auto encode_all = [&](std::string_view mark, std::size_t bytes_per_char, auto encode) {
        out.reserve(mark.size() + chars * bytes_per_char);
        out.append(mark);
        with_crlf(lines, [&](std::u32string_view piece) { out += encode(piece); });
        // `out` belongs to the enclosing function, so a plain return from the lambda would copy
        // the whole output.
        return std::move(out);
    };
    // Wraps an encoder so that each piece is checked first. The encoders themselves would write
    // U+FFFD for a surrogate, and the text would change without an error.
    const auto unicode = [](auto encode) {
        return [encode](std::u32string_view piece) {
            check_unicode_scalars(piece);
            return encode(piece);
        };
    };
    switch (encoding) {
        case TextEncoding::CodePage:
            // No scalar check here: what the code page cannot hold is left to codepage::encode.
            return encode_all("", 1,
                              [](std::u32string_view piece) { return codepage::encode(piece); });
        case TextEncoding::Utf8:
            return encode_all("", 1, unicode([](std::u32string_view p) { return utf8_encode(p); }));
        case TextEncoding::Utf8WithMark:
            return encode_all(kUtf8Mark, 1,
                              unicode([](std::u32string_view p) { return utf8_encode(p); }));
        case TextEncoding::Utf16LE:
            // Two bytes per character is exact up to U+FFFF; a surrogate pair takes four.
            return encode_all(kUtf16LEMark, 2, unicode([](std::u32string_view p) {
                                  return utf16_encode_bytes(p, false);
                              }));
        case TextEncoding::Utf16BE:
            return encode_all(kUtf16BEMark, 2, unicode([](std::u32string_view p) {
                                  return utf16_encode_bytes(p, true);
                              }));
    }
    // Reached only by a value outside the cases above, such as an integer cast to the enum.
    fail("Unknown text encoding {}", static_cast<int>(encoding));
}

void write_document(const std::string& file_path, const Lines& lines, TextEncoding encoding) {
    // Encoding finishes before the file is touched, so a character that cannot be written leaves
    // the existing file as it was.
    const std::string bytes = encode_document(lines, encoding);
    platform::replace_file_atomically(file_path, bytes);
}

}  // namespace brimlox
