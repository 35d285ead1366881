/*
 * Checks how raw bytes become lines with an encoding, and how such lines become bytes again.
 * Decoding goes by a mark at the front, then by the ReadRule, and ends at the code page when
 * nothing else fits. Line ends come out as LF and are written back as CR LF. The inputs are built
 * in memory, except in the one test that reads from a scratch folder. Large texts are handled in
 * pieces, and their results must not show where one piece ends and the next begins.
 */
#include "document_codecs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "codepage.hpp"
#include "lines_support.hpp"
#include "platform.hpp"
#include "unicode.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::failure_message;
using test::lines;
using test::read_bytes;
using test::ScratchFolder;
using test::show;
using test::write_bytes;

// Takes int so that values such as 0xFF can be listed without a narrowing error, and keeps zero
// bytes, at which a std::string made from a literal would end.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// What the code page makes of `raw` (whose only line ends are CR LF), split into
// lines: where a reading must fall back.
Lines in_code_page(const std::string& raw) {
    std::u32string text = codepage::decode(raw);
    // After the erase, at stands on the LF that followed the CR, so the search goes on from there
    // and skips nothing: "a\r\nb" becomes "a\nb".
    for (auto at = text.find(U"\r\n"); at != std::u32string::npos; at = text.find(U"\r\n", at))
        text.erase(at, 1);
    return split_lines(text);
}

struct DecodeCase {
    const char* name;
    std::string raw;
    ReadRule rule;
    Lines expected;
    TextEncoding encoding;
};

TEST(DecodeDocument, ChoosesTheEncodingAndNormalisesLineEnds) {
    const std::string le =
        bytes({0xFF, 0xFE, 'H', 0, 'i', 0, '\r', 0, '\n', 0, 0xDF, 0, '\r', 0, '\n', 0});
    // High byte first: U+4E2D, a lone CR, then the surrogates D83D and DE00, which together are
    // U+1F600, one character in the expected line.
    const std::string be = bytes({0xFE, 0xFF, 0x4E, 0x2D, 0, '\r', 0xD8, 0x3D, 0xDE, 0x00});
    const std::string odd = bytes({0xFF, 0xFE, 'a', 0, 'b'});
    // The length is even here, so what makes the UTF-16 reading fail is the high surrogate D800,
    // followed by b and not by a low surrogate.
    const std::string lone_surrogate = bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0});
    const std::string bad_utf8_after_mark = bytes({0xEF, 0xBB, 0xBF, 'a', 0xFF, '\r', '\n'});
    // The literal is cut before the e, which would otherwise be read as a further hex digit of the
    // escape \x9F.
    const std::string utf8_plain =
        "Stra\xC3\x9F"
        "e\r\n";
    const std::string cp_text =
        "Stra\xDF"
        "e\r\n";
    // The fallback rows compare with what the code page makes of the very same bytes, including a
    // mark if there is one, so a failed reading must start again from the first byte. In the row
    // of line ends, d is followed by CR, CR LF and LF: the first ends d, and the other two each
    // make an empty line.
    const DecodeCase cases[] = {
        {"UTF-16 LE with CR LF", le, ReadRule::Rendition, lines({"Hi\n", "\xC3\x9F\n"}),
         TextEncoding::Utf16LE},
        {"UTF-16 BE, lone CR, astral", be, ReadRule::Rendition,
         lines({"\xE4\xB8\xAD\n", "\xF0\x9F\x98\x80"}), TextEncoding::Utf16BE},
        {"UTF-16 of an odd length", odd, ReadRule::Rendition, in_code_page(odd),
         TextEncoding::CodePage},
        {"UTF-16 with an unpaired surrogate", lone_surrogate, ReadRule::Rendition,
         in_code_page(lone_surrogate), TextEncoding::CodePage},
        {"a mark alone", bytes({0xFE, 0xFF}), ReadRule::Rendition, {}, TextEncoding::Utf16BE},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8_plain, ReadRule::Rendition,
         lines({"Stra\xC3\x9F"
                "e\n"}),
         TextEncoding::Utf8WithMark},
        {"invalid UTF-8 after the mark", bad_utf8_after_mark, ReadRule::Rendition,
         in_code_page(bad_utf8_after_mark), TextEncoding::CodePage},
        {"ASCII without a mark", "abc\r\ndef", ReadRule::Rendition, lines({"abc\n", "def"}),
         TextEncoding::CodePage},
        {"one byte", "x", ReadRule::Rendition, lines({"x"}), TextEncoding::CodePage},
        {"empty", "", ReadRule::Rendition, {}, TextEncoding::CodePage},
        {"every kind of line end", "a\rb\r\nc\nd\r\r\n\n", ReadRule::Rendition,
         lines({"a\n", "b\n", "c\n", "d\n", "\n", "\n"}), TextEncoding::CodePage},
        {"signature in UTF-8 without a mark", utf8_plain, ReadRule::Rendition,
         in_code_page(utf8_plain), TextEncoding::CodePage},
        {"disclaimer in UTF-8 without a mark", utf8_plain, ReadRule::Disclaimer,
         lines({"Stra\xC3\x9F"
                "e\n"}),
         TextEncoding::Utf8},
        {"disclaimer in the code page", cp_text, ReadRule::Disclaimer, in_code_page(cp_text),
         TextEncoding::CodePage},
        {"disclaimer in ASCII", "DISCLAIMER\r\n", ReadRule::Disclaimer, lines({"DISCLAIMER\n"}),
         TextEncoding::CodePage},
        {"disclaimer with a UTF-16 mark", le, ReadRule::Disclaimer, lines({"Hi\n", "\xC3\x9F\n"}),
         TextEncoding::Utf16LE},
    };
    for (const auto& c : cases) {
        const Document doc = decode_document(c.raw, "x.txt", c.rule);
        EXPECT_EQ(doc.lines, c.expected) << c.name << ": got " << show(doc.lines);
        EXPECT_EQ(doc.encoding, c.encoding) << c.name;
    }
}

TEST(DecodeDocument, CodePageFailureIsLoggedAndRaisedWithThePath) {
    test::LogCapture log;
    // The return type is written out because the body has no return statement, and the type would
    // otherwise be deduced as void.
    const auto refuse = [](std::string_view) -> std::u32string { fail("byte 0x81 is undefined"); };
    const std::string expected =
        "Unable to load file at C:\\sig\\a.txt. Attempted UTF16 and default. With error: byte 0x81 "
        "is undefined";
    // Reached both without a mark and after a mark whose decoding failed.
    for (const std::string& raw : {std::string("\x81"), bytes({0xFF, 0xFE, 'a'})}) {
        EXPECT_EQ(failure_message(
                      [&] { decode_document(raw, "C:\\sig\\a.txt", ReadRule::Rendition, refuse); }),
                  expected);
    }
    EXPECT_EQ(log.count(Level::Error, expected), 2);
}

// The code page gets a large text in pieces, each ending after a byte that no character
// of several bytes holds; a CR LF split by that end is still one line end.
TEST(DecodeDocument, CrLfSplitBetweenTwoCodePagePiecesIsOneLineEnd) {
    static int calls = 0;
    calls = 0;
    const auto counting = [](std::string_view piece) {
        ++calls;
        return codepage::decode(piece);
    };
    // 1 + 16382 + 1 bytes make 16384, so the CR is the last byte of the first piece and the LF
    // opens the second.
    const std::string first = "\xDF" + std::string((1 << 14) - 2, 'a') + "\r";
    const std::string raw = first + "\n\xDF\rb";
    const Document doc = decode_document(raw, "x.txt", ReadRule::Rendition, counting);
    EXPECT_EQ(calls, 2);
    const std::u32string eszett = codepage::decode("\xDF");
    EXPECT_EQ(doc.lines,
              (Lines{eszett + std::u32string((1 << 14) - 2, U'a') + U"\n", eszett + U"\n", U"b"}));
    EXPECT_EQ(encode_document(doc.lines, TextEncoding::CodePage), first + "\n\xDF\r\nb");
}

// A character outside the Basic Multilingual Plane is one character however it is held:
// read from UTF-16, spliced beside, written back as the same pair; a pair the file's end
// cuts in two is no UTF-16 text.
TEST(DecodeDocument, SurrogatePairsStayOneCharacterAndAPairCutByTheEndFallsBack) {
    const std::string raw =
        bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, '\r', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0});
    Document doc = decode_document(raw, "x.htm");
    EXPECT_EQ(doc.encoding, TextEncoding::Utf16LE);
    EXPECT_EQ(doc.lines, (Lines{U"\U0001F600\n", U"\U0001F600b"}));
    const Lines spliced = insert_lines(doc.lines, {U"x"}, 1, 1);
    EXPECT_EQ(encode_document(spliced, TextEncoding::Utf16LE),
              bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE,
                     'x', 0, 'b', 0}));
    const std::string cut = bytes({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8});
    EXPECT_EQ(decode_document(cut, "x.htm").encoding, TextEncoding::CodePage);
}

TEST(GetFileLines, ReadsAFileAndPassesOnTheSystemsFailureUnchanged) {
    ScratchFolder dir("read");
    write_bytes(dir / "a.txt", bytes({0xFF, 0xFE, 'o', 0, 'k', 0, '\r', 0, '\n', 0}));
    EXPECT_EQ(test::read_rendition_lines(platform::path_to_utf8(dir / "a.txt")), lines({"ok\n"}));

    test::LogCapture log;
    // The empty name gives the path of the folder itself, which exists but cannot be read as a
    // file.
    for (const std::string& name : {std::string("missing.txt"), std::string()}) {
        const std::string path = platform::path_to_utf8(dir.path() / name);
        const std::string message = failure_message([&] { test::read_rendition_lines(path); });
        EXPECT_EQ(message.rfind("Cannot read " + path + ": ", 0), 0u) << message;
        // The text after the prefix is the system's own and differs between systems, so only its
        // presence is checked.
        EXPECT_GT(message.size(), ("Cannot read " + path + ": ").size()) << message;
    }
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().message;
}

TEST(EncodeDocument, WritesCrLfInTheEncodingItWasReadIn) {
    const Lines text = lines({"a\n", "\xC3\x9F"});
    const std::pair<TextEncoding, std::string> cases[] = {
        {TextEncoding::CodePage, codepage::encode(U"a\r\n\u00DF")},
        {TextEncoding::Utf8, "a\r\n\xC3\x9F"},
        {TextEncoding::Utf8WithMark,
         "\xEF\xBB\xBF"
         "a\r\n\xC3\x9F"},
        {TextEncoding::Utf16LE, bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0xDF, 0})},
        {TextEncoding::Utf16BE, bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n', 0, 0xDF})},
    };
    for (const auto& [encoding, expected] : cases) {
        const std::string raw = encode_document(text, encoding);
        EXPECT_EQ(raw, expected) << static_cast<int>(encoding);
        // UTF-8 without a mark is recognised under the Disclaimer rule; under Rendition the same
        // bytes would be read in the code page and the round trip would fail.
        const ReadRule rule =
            encoding == TextEncoding::Utf8 ? ReadRule::Disclaimer : ReadRule::Rendition;
        const Document back = decode_document(raw, "x", rule);
        EXPECT_EQ(back.lines, lines({"a\n", "\xC3\x9F"}));
        EXPECT_EQ(back.encoding, encoding);
    }
    EXPECT_EQ(encode_document({}, TextEncoding::CodePage), "");
    // The mark is written even when the lines hold no character. The code page has no mark, so
    // there no lines give no bytes.
    EXPECT_EQ(encode_document(lines({"", ""}), TextEncoding::Utf16LE), bytes({0xFF, 0xFE}));
}

TEST(EncodeDocument, FailureMessages) {
    const std::pair<TextEncoding, std::u32string> cases[] = {
        {TextEncoding::CodePage, U"x\u4E2D"},
        {TextEncoding::Utf16LE, std::u32string(1, char32_t{0xD800})},
    };
    const std::string expected[] = {
        format_message(kNoMappingMessage, "U+4E2D", codepage::number()),
        "The character U+D800 cannot be written in a Unicode encoding",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(failure_message([&] { encode_document({cases[i].second}, cases[i].first); }),
                  expected[i]);
    }
}

// A large text is encoded piece by piece; the bytes and the failures must be those of the
// whole text encoded at once, wherever the pieces end.
TEST(EncodeDocument, TextOfManyPiecesIsEncodedAsOneWhole) {
    // The entries are not one line each: some are empty, some hold two line ends, and some have
    // none and run into the next entry. At n = 0 all four kinds are pushed.
    Lines text;
    for (int n = 0; text.size() < 20000; ++n) {
        text.push_back(U"Line " + test::u32(std::to_string(n)) + U" M\u00FCller\n");
        if (n % 7 == 0) text.emplace_back();
        if (n % 11 == 0) text.push_back(U"two\nlines\n");
        if (n % 13 == 0) text.push_back(U"a piece");
    }
    text.push_back(std::u32string(40000, U'x') + U"\n");
    // The reference is one string with a CR before each LF, encoded in a single call:
    // "two\nlines\n" grows from 10 characters to 12.
    std::u32string whole;
    for (const auto& entry : text) {
        for (const char32_t c : entry) {
            if (c == U'\n') whole += U'\r';
            whole += c;
        }
    }
    const std::pair<TextEncoding, std::string> cases[] = {
        {TextEncoding::Utf8, utf8_encode(whole)},
        {TextEncoding::Utf8WithMark, "\xEF\xBB\xBF" + utf8_encode(whole)},
        {TextEncoding::Utf16LE, "\xFF\xFE" + utf16_encode_bytes(whole, false)},
        {TextEncoding::Utf16BE, "\xFE\xFF" + utf16_encode_bytes(whole, true)},
        {TextEncoding::CodePage, codepage::try_encode(whole).value_or("(no code page bytes)")},
    };
    for (const auto& [encoding, expected] : cases) {
        if (expected == "(no code page bytes)") continue;  // this code page lacks the letters
        // EXPECT_EQ would print both texts, hundreds of thousands of bytes, on a failure.
        EXPECT_TRUE(encode_document(text, encoding) == expected) << static_cast<int>(encoding);
    }

    // The first character the encoding lacks is named, also far into the text.
    Lines late = text;
    late.back() += U"\U0001F600\u4E2D";
    if (!codepage::try_encode(U"\U0001F600")) {
        EXPECT_EQ(failure_message([&] { encode_document(late, TextEncoding::CodePage); }),
                  format_message(kNoMappingMessage, "U+1F600", codepage::number()));
    }
    // Both values are invalid, a lone low surrogate and a number above U+10FFFF; the message must
    // name the one that comes first.
    late.back() = std::u32string{char32_t{0xDC00}, char32_t{0x110000}};
    EXPECT_EQ(failure_message([&] { encode_document(late, TextEncoding::Utf16BE); }),
              "The character U+DC00 cannot be written in a Unicode encoding");
}

}  // namespace
}  // namespace brimlox
