/*
 * Checks decoding and encoding in memory, and then write_document on real files. The first part
 * turns bytes into lines with an encoding and back, with the code page as the last resort. The
 * second part uses the WriteBack fixture, which gives each test a folder holding one file,
 * Sig.txt. A write there goes through a temporary file and a rename where it can, and otherwise in
 * place with one Warning. The tests tell the two apart by the log, the names in the folder, and
 * what a second name or an open reader sees.
 */
#include "documents_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "codepage.hpp"
#include "file_contents.hpp"
#include "lines_support.hpp"
#include "platform.hpp"
#include "platform/file_attributes.hpp"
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

// Listing numbers keeps the zero bytes that ASCII letters have in UTF-16; a literal turned into a
// std::string would stop at the first of them.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// What the code page makes of `raw` (whose only line ends are CR LF), split into
// lines: where a reading must fall back.
Lines in_code_page(const std::string& raw) {
    std::u32string text = codepage::decode(raw);
    // Only the CR of each pair goes, so that split_lines meets plain LF ends. The search resumes
    // at the position of the erased CR, where the LF now stands.
    for (auto at = text.find(U"\r\n"); at != std::u32string::npos; at = text.find(U"\r\n", at))
        text.erase(at, 1);
    return split_lines(text);
}

// Decided at run time by the path separator, so that the branches for both kinds of system are
// compiled on either.
bool on_windows() { return std::string(platform::path_separator()) == "\\"; }

// A set, because directory_iterator gives the entries in no fixed order. Subfolders are named but
// not entered. A temporary file left behind shows up as one name too many.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(platform::path_to_utf8(e.path().filename()));
    return names;
}

// One row of the table: raw, read under rule, must give both the expected lines and the encoding.
// The name serves only to label a failure.
struct DecodeCase {
    const char* name;
    std::string raw;
    ReadRule rule;
    Lines expected;
    TextEncoding encoding;
};

TEST(DecodeDocument, ChoosesTheEncodingAndNormalisesLineEnds) {
    // H, i, CR LF, ß, CR LF with the low byte first; ß is U+00DF, hence the bytes DF 00. The same
    // bytes serve both read rules, since the mark decides before the rule does.
    const std::string le =
        bytes({0xFF, 0xFE, 'H', 0, 'i', 0, '\r', 0, '\n', 0, 0xDF, 0, '\r', 0, '\n', 0});
    const std::string be = bytes({0xFE, 0xFF, 0x4E, 0x2D, 0, '\r', 0xD8, 0x3D, 0xDE, 0x00});
    // Three bytes follow the mark, one unit and a half, so the last one cannot be decoded as
    // UTF-16.
    const std::string odd = bytes({0xFF, 0xFE, 'a', 0, 'b'});
    const std::string lone_surrogate = bytes({0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0});
    // The byte FF occurs nowhere in valid UTF-8, so the mark's promise fails and the whole input,
    // mark included, goes to the code page.
    const std::string bad_utf8_after_mark = bytes({0xEF, 0xBB, 0xBF, 'a', 0xFF, '\r', '\n'});
    const std::string utf8_plain =
        "Stra\xC3\x9F"
        "e\r\n";
    // A lone DF before an e is not valid UTF-8, which is what sends the Disclaimer reading of this
    // text on to the code page.
    const std::string cp_text =
        "Stra\xDF"
        "e\r\n";
    // The rows with utf8_plain show what the rule changes: without a mark the same bytes are UTF-8
    // for a disclaimer and code page text for a rendition. Pure ASCII is reported as CodePage
    // under either rule, although it is valid UTF-8 as well.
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
    // Stands in for the code page's decoder, so that the failure occurs whatever code page the
    // machine has. With no return statement in the body, the return type has to be written out.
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
    // One record for each of the two inputs, with the same text as the failure raised.
    EXPECT_EQ(log.count(Level::Error, expected), 2);
}

// The code page gets a large text in pieces, each ending after a byte that no character
// of several bytes holds; a CR LF split by that end is still one line end.
TEST(DecodeDocument, CrLfSplitBetweenTwoCodePagePiecesIsOneLineEnd) {
    // A static variable can be changed by a lambda that captures nothing. It keeps its value if
    // the test is repeated in the same process, hence the reset on the next line.
    static int calls = 0;
    calls = 0;
    const auto counting = [](std::string_view piece) {
        ++calls;
        return codepage::decode(piece);
    };
    // The text fills one piece of 1 << 14 bytes exactly: one DF, 16382 letters and the CR. The LF
    // that belongs to this CR is then the first byte of the second piece.
    const std::string first = "\xDF" + std::string((1 << 14) - 2, 'a') + "\r";
    const std::string raw = first + "\n\xDF\rb";
    const Document doc = decode_document(raw, "x.txt", ReadRule::Rendition, counting);
    EXPECT_EQ(calls, 2);
    // The code page itself is asked for the character, so the expected lines do not assume what DF
    // means in it.
    const std::u32string eszett = codepage::decode("\xDF");
    EXPECT_EQ(doc.lines,
              (Lines{eszett + std::u32string((1 << 14) - 2, U'a') + U"\n", eszett + U"\n", U"b"}));
    // The lone CR after the second DF is written as CR LF, so the bytes differ from raw there: the
    // kind of line end read is not kept.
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
    // Inserts after the first character of the second line. A count in UTF-16 units would put x
    // between D83D and DE00 and break the pair.
    const Lines spliced = insert_lines(doc.lines, {U"x"}, 1, 1);
    EXPECT_EQ(encode_document(spliced, TextEncoding::Utf16LE),
              bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE,
                     'x', 0, 'b', 0}));
    // The length is even, so it is the high surrogate D83D without its partner that rules out
    // UTF-16 here.
    const std::string cut = bytes({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8});
    EXPECT_EQ(decode_document(cut, "x.htm").encoding, TextEncoding::CodePage);
}

TEST(GetFileLines, ReadsAFileAndPassesOnTheSystemsFailureUnchanged) {
    ScratchFolder dir("read");
    write_bytes(dir / "a.txt", bytes({0xFF, 0xFE, 'o', 0, 'k', 0, '\r', 0, '\n', 0}));
    EXPECT_EQ(test::read_rendition_lines(platform::path_to_utf8(dir / "a.txt")), lines({"ok\n"}));

    test::LogCapture log;
    // An empty name leaves the folder's own path, so the second case is a path that exists but is
    // no file.
    for (const std::string& name : {std::string("missing.txt"), std::string()}) {
        const std::string path = platform::path_to_utf8(dir.path() / name);
        const std::string message = failure_message([&] { test::read_rendition_lines(path); });
        EXPECT_EQ(message.rfind("Cannot read " + path + ": ", 0), 0u) << message;
        EXPECT_GT(message.size(), ("Cannot read " + path + ": ").size()) << message;
    }
    // A read failure is raised without being logged, unlike a code page failure, which does both.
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
        // The rule has to suit the encoding: without a mark, UTF-8 is looked for under Disclaimer,
        // and Rendition would read these bytes in the code page.
        const ReadRule rule =
            encoding == TextEncoding::Utf8 ? ReadRule::Disclaimer : ReadRule::Rendition;
        const Document back = decode_document(raw, "x", rule);
        EXPECT_EQ(back.lines, lines({"a\n", "\xC3\x9F"}));
        EXPECT_EQ(back.encoding, encoding);
    }
    EXPECT_EQ(encode_document({}, TextEncoding::CodePage), "");
    // Two empty entries still make a UTF-16 document, which is its mark and nothing more.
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
    // Entries and lines deliberately differ: an empty entry adds nothing, "two\nlines\n" holds two
    // lines, and "a piece" has no end and is continued by the next entry.
    Lines text;
    for (int n = 0; text.size() < 20000; ++n) {
        text.push_back(U"Line " + test::u32(std::to_string(n)) + U" M\u00FCller\n");
        if (n % 7 == 0) text.emplace_back();
        if (n % 11 == 0) text.push_back(U"two\nlines\n");
        if (n % 13 == 0) text.push_back(U"a piece");
    }
    // A single entry of 40001 characters, so that one entry is itself a large text.
    text.push_back(std::u32string(40000, U'x') + U"\n");
    // Builds the text as it must be written, with CR before each LF, to be encoded in one call and
    // compared with the piecewise result.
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
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both long texts on a failure.
        EXPECT_TRUE(encode_document(text, encoding) == expected) << static_cast<int>(encoding);
    }

    // The first character the encoding lacks is named, also far into the text.
    Lines late = text;
    late.back() += U"\U0001F600\u4E2D";
    // A code page that can encode U+1F600 would not fail on it, so the message is checked only
    // where it cannot.
    if (!codepage::try_encode(U"\U0001F600")) {
        EXPECT_EQ(failure_message([&] { encode_document(late, TextEncoding::CodePage); }),
                  format_message(kNoMappingMessage, "U+1F600", codepage::number()));
    }
    // Neither value is a character: DC00 is half of a surrogate pair, and 110000 lies just above
    // the last code point, U+10FFFF. The first must be the one named.
    late.back() = std::u32string{char32_t{0xDC00}, char32_t{0x110000}};
    EXPECT_EQ(failure_message([&] { encode_document(late, TextEncoding::Utf16BE); }),
              "The character U+DC00 cannot be written in a Unicode encoding");
}

// The atomic write-back, on real files.
class WriteBack : public ::testing::Test {
  protected:
    // The members are initialised in this order, and each of the next two is built from the one
    // before it, so the order must stay.
    ScratchFolder dir{"wb"};
    fs::path file = dir / "Sig.txt";
    std::string path = platform::path_to_utf8(file);
    void SetUp() override { write_bytes(file, "old\r\n"); }
    // Gives back the owner's permissions that tests take from the file or the folder. It runs
    // before the members are destroyed, so the scratch folder is accessible again when its own
    // destructor runs. The error codes keep a refused change of permissions from throwing.
    void TearDown() override {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path(), ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
};

TEST_F(WriteBack, ReplacesTheContentsAndLeavesNoTemporaryFile) {
    test::LogCapture log;
    write_document(path, lines({"new\n", "\xC3\x9F"}), TextEncoding::Utf16BE);
    EXPECT_EQ(read_bytes(file),
              encode_document(lines({"new\n", "\xC3\x9F"}), TextEncoding::Utf16BE));
    // A document without lines empties the file; it neither removes it nor leaves the old bytes.
    write_document(path, {}, TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    EXPECT_TRUE(log.entries().empty()) << "the atomic path says nothing";
}

TEST_F(WriteBack, TemporaryFileLeftByAnInterruptedWriteIsTakenAway) {
    // What a write killed between making its temporary file and the rename leaves behind.
    write_bytes(dir / "~Sig.txt.tmp", "half writ");
    // The old leftover must neither block the write nor get into the result, and its name must be
    // gone afterwards.
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
}

TEST_F(WriteBack, UnencodableCharacterLeavesTheFileAsItWas) {
    // The text has to be encoded before the file is touched: a failure halfway through a write
    // would leave Sig.txt cut short or a temporary file beside it.
    const std::string message = failure_message(
        [&] { write_document(path, lines({"\xE4\xB8\xAD"}), TextEncoding::CodePage); });
    EXPECT_EQ(message, format_message(kNoMappingMessage, "U+4E2D", codepage::number()));
    EXPECT_EQ(read_bytes(file), "old\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
}

// A file made read-only (administrators do it so that users cannot edit a signature) is
// replaced all the same and stays read-only: through the rename, and in place where the
// file has a second name.
TEST_F(WriteBack, ReadOnlyFileIsReplacedAndStaysReadOnly) {
    // All three write permissions together, so that a result of none below means that nobody may
    // write the file.
    constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::path other = dir / "Other.txt";
    // The order matters: the link made in the second pass stays in the folder, so the case of one
    // name has to come first.
    for (const bool second_name : {false, true}) {
        SCOPED_TRACE(second_name ? "a file with a second name" : "a file of one name");
        if (second_name) fs::create_hard_link(file, other);
        fs::permissions(file, kWrite, fs::perm_options::remove);
        test::LogCapture log;
        write_document(path, lines({second_name ? "linked\n" : "new\n"}),
                             TextEncoding::CodePage);
        EXPECT_EQ(read_bytes(file), second_name ? "linked\r\n" : "new\r\n");
        // A rename puts a new file in place, which is read-only only if the write carries that
        // over; a write in place has to lift the protection and set it again.
        EXPECT_EQ(fs::status(file).permissions() & kWrite, fs::perms::none);
        const std::set<std::string> names =
            second_name ? std::set<std::string>{"Other.txt", "Sig.txt"}
                        : std::set<std::string>{"Sig.txt"};
        EXPECT_EQ(names_in(dir.path()), names);
        // The rename is silent; the write in place, needed for the second name, logs one Warning.
        const std::size_t warnings = second_name ? 1 : 0;
        EXPECT_EQ(log.entries().size(), warnings);
        if (second_name) {
            // The second name is the same file: it holds the new bytes too.
            EXPECT_EQ(read_bytes(other), "linked\r\n");
        }
        // Lets the next pass begin with a writable file, as the first one did.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(WriteBack, FileHeldOpenByAReaderIsStillWritten) {
    test::LogCapture log;
    // Stays open during the write, which is the condition under test. Elsewhere than on Windows an
    // open reader does not hinder a rename, so no Warning is expected there.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    reader.close();
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    // Windows: the reader did not share the file's deletion, so no rename could replace it.
    if (on_windows()) {
        EXPECT_EQ(log.count(Level::Warning,
                            format_message(platform::kWroteInPlaceMessage, path,
                                           "another program holds it open without sharing "
                                           "its deletion")),
                  1);
    } else {
        EXPECT_TRUE(log.entries().empty());
    }
}

TEST_F(WriteBack, OldContentsStayWholeForAReaderDuringTheReplacement) {
    if (on_windows()) GTEST_SKIP() << "an open file cannot be renamed over on Windows";
    std::ifstream reader(file, std::ios::binary);
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // Nothing was read before the write, so these bytes come from the file opened earlier, which
    // lives on without its name after the rename. A write in place would show the new bytes here.
    // The extra parentheses keep the line from being parsed as a function declaration.
    const std::string seen((std::istreambuf_iterator<char>(reader)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old\r\n");
    EXPECT_EQ(read_bytes(file), "new\r\n");
}

TEST_F(WriteBack, KeepsPermissions) {
    // These are 0640 and 0606. A usual umask of 022 would take the write permission for others
    // from a newly made file, so the second mode survives only if it is set explicitly.
    const fs::perms modes[] = {
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
            fs::perms::others_write};
    for (const fs::perms mode : modes) {
        fs::permissions(file, mode);
        // Read back rather than taken from mode, because a system may keep less than it was asked
        // for: Windows knows little more than read-only.
        const fs::perms before = fs::status(file).permissions();
        write_document(path, lines({"new"}), TextEncoding::CodePage);
        EXPECT_EQ(fs::status(file).permissions(), before);
        EXPECT_EQ(read_bytes(file), "new");
    }
}

TEST_F(WriteBack, KeepsWindowsAttributes) {
    const auto before = test::file_attributes(file);
    if (!before) GTEST_SKIP() << "no file attributes on this system";
    const std::uint32_t wanted = test::kAttributeHidden | test::kAttributeSystem;
    // The new attributes are added to those the file has, and the next check reads them back,
    // since a file system may accept them without keeping them.
    ASSERT_TRUE(test::set_file_attributes(file, *before | wanted));
    if ((test::file_attributes(file).value_or(0) & wanted) != wanted)
        GTEST_SKIP() << "this file system does not keep the attributes";
    write_document(path, lines({"new"}), TextEncoding::CodePage);
    EXPECT_EQ(test::file_attributes(file).value_or(0) & wanted, wanted);
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    // Takes the hidden and system attributes off again before the folder is cleaned up.
    test::set_file_attributes(file, *before);
}

TEST_F(WriteBack, SymbolicLinkStaysAndItsTargetIsReplaced) {
    if (on_windows()) GTEST_SKIP() << "symbolic links need privileges on Windows";
    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "Sig.txt", "old\r\n");
    // SetUp made a regular file under this name, and create_symlink fails on a name that exists.
    fs::remove(file);
    // The target is relative and is resolved from the link's own folder, not from the current
    // directory.
    fs::create_symlink(fs::path("real") / "Sig.txt", file);
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // symlink_status looks at the link itself, where status would follow it. A rename onto the
    // link's path would have turned it into a regular file and left the target with its old bytes.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(read_bytes(dir / "real" / "Sig.txt"), "new\r\n");
    EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"Sig.txt"});
}

TEST_F(WriteBack, HardLinkedFileIsWrittenInPlaceAndSaysSo) {
    fs::create_hard_link(file, dir / "Other.txt");
    test::LogCapture log;
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // A rename would give only Sig.txt the new file, and Other.txt would still hold the old bytes.
    EXPECT_EQ(read_bytes(dir / "Other.txt"), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"Other.txt", "Sig.txt"}));
    // Fatal on failure, because the last check reads entry 0.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.count(Level::Warning,
                        format_message(platform::kWroteInPlaceMessage, path,
                                       "it has more than one name (hard links), and a new file "
                                       "would part them")),
              1);
    // Under the name of the write itself, as the record has always shown it.
    EXPECT_EQ(log.entries()[0].function, "write_in_place");
}

TEST_F(WriteBack, FolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
    // Making a temporary file needs write permission on the folder; writing into an existing file
    // needs it only on the file. Without the first, the write in place is what remains.
    fs::permissions(dir.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Root, for example, may make files in such a folder all the same, and then the situation
    // cannot be set up.
    BRIMLOX_SKIP_IF_PERMISSIONS_IGNORED(dir / "probe");
    test::LogCapture log;
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    ASSERT_EQ(log.entries().size(), 1u);
    // Stops at the open parenthesis, because what follows is not fixed here. As a prefix this
    // works only while the reason is the last part of the message.
    const std::string said =
        format_message(platform::kWroteInPlaceMessage, path,
                       "its folder lets no temporary file be made (");
    EXPECT_EQ(log.entries()[0].level, Level::Warning);
    EXPECT_EQ(log.entries()[0].message.rfind(said, 0), 0u) << log.entries()[0].message;
}

// With no file to replace, write_document makes one, in the encoding it is given, and leaves the
// neighbouring Sig.txt and no temporary file.
TEST_F(WriteBack, MissingFileIsMade) {
    write_document(platform::path_to_utf8(dir / "New.txt"), lines({"a\n"}),
                         TextEncoding::Utf8WithMark);
    EXPECT_EQ(read_bytes(dir / "New.txt"),
              "\xEF\xBB\xBF"
              "a\r\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"New.txt", "Sig.txt"}));
}

}  // namespace
}  // namespace brimlox
