#include "document_codecs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "byte_scan.hpp"
#include "codepage.hpp"
#include "errors.hpp"
#include "logger.hpp"
#include "platform.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

bool has_high_byte(std::string_view bytes) {
    for (char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80) return true;
    }
    return false;
}

// Room left behind the text for what is inserted into it, so that a disclaimer put into
// a large rendition does not move the whole buffer to a larger block.
std::size_t room_to_insert(std::size_t bytes) { return (std::size_t{16} << 10) + bytes / 64; }

// Bytes above 0x7F in `s`.
std::size_t high_bytes(std::string_view s) {
    return count_bytes(s, [](unsigned char b) { return b >= 0x80; });
}

// An upper bound of the entries a text of these bytes holds: every line end has a byte
// CR or LF, in every encoding read here.
std::size_t most_entries(std::string_view bytes) {
    return 1 + count_bytes(bytes, [](unsigned char b) { return b == '\n' || b == '\r'; });
}

// Builds a list from decoded text in the stored form, CR LF and a lone CR each becoming
// one '\n' on the way, an entry ending after every '\n'.
class TextBuilder {
  public:
    // `text_bytes`: what the text takes in the stored form, or more. The buffer is sized
    // for it at once and written through, with room behind for an insertion.
    TextBuilder(std::size_t text_bytes, std::string_view source) {
        text_.reserve(text_bytes + room_to_insert(text_bytes));
        platform::prefer_large_pages(text_.data(), text_.capacity());
        ends_.reserve(most_entries(source));
        platform::prefer_large_pages(ends_.data(), ends_.capacity() * sizeof(std::size_t));
    }

    // Text already in the stored form (ASCII, or valid UTF-8).
    void put_stored(std::string_view s) { put_bytes(s, nullptr); }

    // Bytes of a code page of one byte per character: ASCII as it is, every other byte
    // through the table.
    void put_single_byte(std::string_view s, const std::array<std::string, 128>& stored_of) {
        put_bytes(s, &stored_of);
    }

    void put(char32_t c) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == U'\n') return;
        }
        if (c == U'\n' || c == U'\r') {
            line_end();
            after_cr_ = c == U'\r';
            return;
        }
        std::string one;  // short: no allocation
        append_stored(one, c);
        write(one.data(), one.size());
    }

    Lines finish() {
        if (text_.size() > (ends_.empty() ? 0 : ends_.back())) ends_.push_back(text_.size());
        return Lines::from_text(std::move(text_), std::move(ends_));
    }

  private:
    // Copies bytes other than CR and LF in runs, found eight bytes at a time; with
    // `stored_of`, a byte above 0x7F becomes what the table holds for it.
    void put_bytes(std::string_view s, const std::array<std::string, 128>* stored_of) {
        const bool high = stored_of != nullptr;
        for (std::size_t i = 0; i < s.size();) {
            const std::size_t run = find_first_byte_of(s, i, '\n', '\r', high);
            if (run > i) {
                write(s.data() + i, run - i);
                after_cr_ = false;
                i = run;
                if (i == s.size()) break;
            }
            const auto b = static_cast<unsigned char>(s[i]);
            ++i;
            if (b == '\n') {
                if (!after_cr_) line_end();
                after_cr_ = false;
            } else if (b == '\r') {
                line_end();
                after_cr_ = true;
            } else {
                after_cr_ = false;
                // Only a byte above 0x7F stops a run besides CR and LF, and only with a table.
                if (stored_of != nullptr) {
                    const std::string& stored = (*stored_of)[b - 0x80];
                    write(stored.data(), stored.size());
                } else {
                    write(s.data() + i - 1, 1);
                }
            }
        }
    }

    // Within the room reserved up front: no reallocation, and nothing written twice.
    void write(const char* bytes, std::size_t count) { text_.append(bytes, count); }

    void line_end() {
        write("\n", 1);
        ends_.push_back(text_.size());
    }

    std::string text_;
    std::vector<std::size_t> ends_;
    bool after_cr_ = false;
};

// Strict UTF-16 from bytes in the given order, nothing for an odd length or an unpaired
// surrogate: a first pass checks and measures, the second converts.
std::optional<Lines> decode_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const std::size_t count = bytes.size() / 2;
    const auto unit = [bytes, big_endian](std::size_t i) {
        return utf16_unit(bytes, i, big_endian);
    };
    std::size_t stored = 0;
    for (std::size_t i = 0; i < count;) {
        const std::optional<char32_t> c = next_utf16(unit, count, i);
        if (!c) return std::nullopt;
        stored += *c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4;
    }
    TextBuilder out(stored, bytes);
    for (std::size_t i = 0; i < count;) out.put(*next_utf16(unit, count, i));
    return out.finish();
}

std::optional<Lines> decode_utf8(std::string_view bytes) {
    if (!utf8_valid(bytes)) return std::nullopt;
    TextBuilder out(bytes.size(), bytes);
    out.put_stored(bytes);
    return out.finish();
}

// The code page, a piece of about `kPiece` bytes at a time so that no copy of the whole
// text in code points is made. A piece ends after a byte below 0x30, which no code page
// uses inside a character of several bytes. ASCII is the same in every code page and
// is taken as it is.
constexpr std::size_t kPiece = 1 << 14;

std::size_t piece_end(std::string_view bytes, std::size_t begin) {
    if (bytes.size() - begin <= kPiece) return bytes.size();
    for (std::size_t i = begin + kPiece; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i - 1]) < 0x30) return i;
    }
    return bytes.size();
}

// A code page of one byte per character (the Windows-1252 family and the like) maps
// each byte on its own, so every byte above 0x7F is looked up in a table made once
// from the code page itself instead of handing the text to it. Code pages of several
// bytes per character (or UTF-8) refuse some byte alone and go through the pieces.
struct SingleByteCodePage {
    bool applies = false;
    std::array<std::string, 128> stored_of;  // for byte 0x80 + i
    // The byte of each character of the Basic Multilingual Plane, 0 for none (U+0000 is
    // ASCII and never looked up here).
    std::vector<unsigned char> byte_of;
};

const SingleByteCodePage& single_byte_code_page() {
    static const SingleByteCodePage table = [] {
        SingleByteCodePage t;
        std::vector<bool> shared(0x10000, false);
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            std::u32string one;
            try {
                one = codepage::decode(std::string(1, static_cast<char>(b)));
            } catch (const Failure&) {
                return SingleByteCodePage{};
            }
            if (one.size() != 1) return SingleByteCodePage{};
            if (one[0] >= 0x10000) return SingleByteCodePage{};
            t.stored_of[b - 0x80] = stored_text(one);
            if (t.byte_of.empty()) t.byte_of.assign(0x10000, 0);
            // A character two bytes stand for is left to the code page to choose.
            unsigned char& entry = t.byte_of[one[0]];
            entry = entry == 0 && !shared[one[0]] ? static_cast<unsigned char>(b) : 0;
            if (entry == 0) shared[one[0]] = true;
        }
        t.applies = true;
        return t;
    }();
    return table;
}

Lines decode_in_code_page(std::string_view bytes, CodePageDecoder decode_code_page) {
    TextBuilder out(bytes.size() + 2 * high_bytes(bytes), bytes);
    if (decode_code_page == nullptr && single_byte_code_page().applies) {
        out.put_single_byte(bytes, single_byte_code_page().stored_of);
        return out.finish();
    }
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t end = piece_end(bytes, begin);
        const std::string_view piece = bytes.substr(begin, end - begin);
        if (!has_high_byte(piece)) {
            out.put_stored(piece);
        } else {
            const std::u32string text =
                decode_code_page != nullptr ? decode_code_page(piece) : codepage::decode(piece);
            for (const char32_t c : text) out.put(c);
        }
        begin = end;
    }
    return out.finish();
}

// The decoding that a byte-order mark selects (or, for disclaimer files, UTF-8
// itself); nothing when there is none or the bytes do not decode that way, which
// leaves the file to the code page.
std::optional<Document> decode_unicode(std::string_view bytes, ReadRule rule) {
    auto take = [](std::optional<Lines> lines, TextEncoding encoding) -> std::optional<Document> {
        if (!lines) return std::nullopt;
        return Document{std::move(*lines), encoding};
    };
    const ByteOrderMark mark = byte_order_mark(bytes);
    const std::string_view text = bytes.substr(mark_size(mark));
    if (mark == ByteOrderMark::Utf16LE)
        return take(decode_utf16(text, false), TextEncoding::Utf16LE);
    if (mark == ByteOrderMark::Utf16BE)
        return take(decode_utf16(text, true), TextEncoding::Utf16BE);
    if (mark == ByteOrderMark::Utf8) return take(decode_utf8(text), TextEncoding::Utf8WithMark);
    if (rule == ReadRule::Disclaimer && has_high_byte(bytes))
        return take(decode_utf8(bytes), TextEncoding::Utf8);
    return std::nullopt;
}

// The first character UTF-8 and UTF-16 cannot hold (a surrogate, or a value above
// U+10FFFF) fails the write; valid stored text is valid UTF-8.
void check_unicode_scalars(std::string_view stored) {
    if (utf8_valid(stored)) return;
    for (std::size_t i = 0; i < stored.size();) {
        const char32_t c = next_stored(stored, i);
        if (is_surrogate(c) || c > 0x10FFFF)
            fail("The character {} cannot be written in a Unicode encoding", code_point_label(c));
    }
}

// The stored text in runs between its newlines, each newline as CR LF.
template <typename Emit>
void with_crlf(std::string_view stored, Emit emit) {
    for (std::size_t from = 0; from < stored.size();) {
        const std::size_t nl = stored.find('\n', from);
        const std::size_t end = nl == std::string_view::npos ? stored.size() : nl;
        emit(stored.substr(from, end - from));
        if (nl == std::string_view::npos) return;
        emit(std::string_view("\r\n"));
        from = nl + 1;
    }
}

std::string encode_utf16(std::string_view stored, std::string_view mark, bool big_endian) {
    check_unicode_scalars(stored);
    std::string out;
    out.reserve(mark.size() + 2 * (stored.size() + stored.size() / 16));
    platform::prefer_large_pages(out.data(), out.capacity());
    out.append(mark);
    const auto put = [&out, big_endian](char16_t unit) {
        append_utf16_unit(out, unit, big_endian);
    };
    for (std::size_t i = 0; i < stored.size();) {
        const char32_t c = next_stored(stored, i);
        if (c == U'\n') put(u'\r');
        put_utf16(c, put);
    }
    return out;
}

std::string encode_utf8(std::string_view stored, std::string_view mark) {
    check_unicode_scalars(stored);
    std::string out;
    out.reserve(mark.size() + stored.size() + stored.size() / 16);
    platform::prefer_large_pages(out.data(), out.capacity());
    out.append(mark);
    with_crlf(stored, [&out](std::string_view run) { out.append(run); });
    return out;
}

// The code page takes code points: pieces of about `kPiece` characters, ASCII runs as
// they are.
// Through the single-byte table: a character it lacks goes to the code page alone,
// which encodes it or names it in its failure.
std::string encode_single_byte(std::string_view stored, const SingleByteCodePage& table) {
    // Every character above U+007F takes two bytes or more in the stored form and one in
    // the code page, and each newline gains a CR: the size is known up front.
    std::string out;
    out.reserve(stored.size() + count_bytes(stored, [](unsigned char b) { return b == '\n'; }));
    platform::prefer_large_pages(out.data(), out.capacity());
    for (std::size_t i = 0; i < stored.size();) {
        const std::size_t run = find_first_byte_of(stored, i, '\n', '\n', true);
        out.append(stored.data() + i, run - i);
        i = run;
        if (i == stored.size()) break;
        if (stored[i] == '\n') {
            out.append("\r\n", 2);
            ++i;
            continue;
        }
        const char32_t c = next_stored(stored, i);
        const unsigned char byte = c < 0x10000 ? table.byte_of[c] : 0;
        if (byte != 0) {
            out.push_back(static_cast<char>(byte));
        } else {
            out += codepage::encode(std::u32string_view(&c, 1));
        }
    }
    return out;
}

std::string encode_in_code_page(std::string_view stored) {
    if (single_byte_code_page().applies) return encode_single_byte(stored, single_byte_code_page());
    std::string out;
    out.reserve(stored.size() + stored.size() / 16);
    platform::prefer_large_pages(out.data(), out.capacity());
    std::u32string piece;
    piece.reserve(kPiece + 4);
    const auto flush = [&] {
        out += codepage::encode(piece);
        piece.clear();
    };
    with_crlf(stored, [&](std::string_view run) {
        if (piece.empty() && !has_high_byte(run)) {
            out.append(run);
            return;
        }
        for (std::size_t i = 0; i < run.size();) {
            piece.push_back(next_stored(run, i));
            if (piece.size() >= kPiece) flush();
        }
    });
    if (!piece.empty()) flush();
    return out;
}

}  // namespace

Document decode_document(std::string_view bytes, const std::string& file_path, ReadRule rule,
                         CodePageDecoder decode_code_page) {
    if (bytes.empty()) return {};
    if (auto unicode = decode_unicode(bytes, rule)) return std::move(*unicode);
    try {
        return {decode_in_code_page(bytes, decode_code_page), TextEncoding::CodePage};
    } catch (const Failure& f) {
        const std::string message =
            format_message("Unable to load file at {}. Attempted UTF16 and default. With error: {}",
                           file_path, f.what());
        LOG_ERROR(message);
        throw Failure(message);
    }
}

std::string encode_document(const Lines& lines, TextEncoding encoding) {
    const std::string_view stored = lines.text();
    switch (encoding) {
        case TextEncoding::CodePage:
            return encode_in_code_page(stored);
        case TextEncoding::Utf8:
            return encode_utf8(stored, "");
        case TextEncoding::Utf8WithMark:
            return encode_utf8(stored, kUtf8Mark);
        case TextEncoding::Utf16LE:
            return encode_utf16(stored, kUtf16LEMark, false);
        case TextEncoding::Utf16BE:
            return encode_utf16(stored, kUtf16BEMark, true);
    }
    fail("Unknown text encoding {}", static_cast<int>(encoding));
}

}  // namespace brimlox
