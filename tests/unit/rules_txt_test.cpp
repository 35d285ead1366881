/*
 * Checks the plain text rules at two levels: grabbing, inserting and removing on lists of line
 * pieces, and whole updates of files on disk. The first tests hand pieces straight to the rules,
 * so they show where a line is split, which the joined text no longer reveals. The TxtCorpus tests
 * go through test::apply_disclaimer, which grabs the disclaimer, reads the signature, updates it
 * and replaces the file. A repeated update has to cut the earlier disclaimer before the new one
 * goes in, so these tests depend on the removal and insertion results checked above them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "codepage.hpp"
#include "lines_support.hpp"
#include "rules.hpp"
#include "rules_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::failure_message;
using test::lines;
using test::read_bytes;
using test::ScratchFolder;
using test::show;
using test::write_bytes;

// Relative, so the tests must run with the folder that holds "fixtures" as their working
// directory.
const std::string kFixtures = "fixtures/txt/";

TEST(TxtRules, WorkedExample) {
    ScratchFolder dir("txt");
    write_bytes(dir / "d.txt", "Company notes\r\nDISCLAIMER: internal\r\nSecond line");
    const Lines disclaimer =
        grab_disclaimer_txt(test::load_disclaimer_file(platform::path_to_utf8(dir / "d.txt")));
    // "Company notes" stands above the word's line and is dropped. A lone newline piece comes
    // first, to end the signature's last line once the disclaimer is inserted.
    EXPECT_EQ(disclaimer, lines({"\n", "DISCLAIMER: internal\n", "Second line"}));

    const Lines signature = lines({"Kind regards,\n", "Anna\n"});
    // The last line "Anna\n" is split: the disclaimer's leading "\n" now ends Anna's line, and the
    // newline taken from Anna ends "Second line".
    const Lines inserted = test::kTxtRules.insert(signature, disclaimer);
    EXPECT_EQ(inserted, lines({"Kind regards,\n", "Anna", "\n", "DISCLAIMER: internal\n",
                               "Second line", "\n"}))
        << show(inserted);

    // Joining and splitting merges the pieces into whole lines, as a later run reads them from the
    // file: "Anna" and "\n" become "Anna\n".
    const Lines reread = split_lines(join_lines(inserted));
    EXPECT_EQ(reread,
              lines({"Kind regards,\n", "Anna\n", "DISCLAIMER: internal\n", "Second line\n"}));
    // No blank line lies between Anna and the word, so the cut takes just the disclaimer's two
    // lines and gives back the starting signature.
    EXPECT_EQ(test::kTxtRules.remove(reread), signature);
}

// One input and its result. The insertion test uses it too, with the signature including the
// disclaimer as the expected value.
struct RemoveCase {
    const char* name;
    Lines signature;
    Lines expected;
};

// The cut runs from the first line with the word to the end of the signature, so text below a
// disclaimer goes with it.
TEST(TxtRules, RemovalCutsFromTheWordsLineAndOneBlankLineAbove) {
    const RemoveCase cases[] = {
        {"no blank line above", lines({"Anna\n", "DISCLAIMER: x\n", "more\n"}), lines({"Anna\n"})},
        {"one blank line goes with it", lines({"Anna\n", "\n", "DISCLAIMER: x\n"}),
         lines({"Anna\n"})},
        {"only one blank line goes", lines({"Anna\n", "\n", "\n", "DISCLAIMER: x\n"}),
         lines({"Anna\n", "\n"})},
        {"an empty piece counts as blank", lines({"Anna\n", "", "DISCLAIMER: x\n"}),
         lines({"Anna\n"})},
        {"a line of spaces is not blank", lines({"Anna\n", " \n", "DISCLAIMER: x\n"}),
         lines({"Anna\n", " \n"})},
        {"text in front of the word goes too", lines({"Anna\n", "Note: DISCLAIMER\n"}),
         lines({"Anna\n"})},
        {"the word on the first line", lines({"DISCLAIMER\n", "Anna\n"}), {}},
        {"the first occurrence decides", lines({"a\n", "DISCLAIMER 1\n", "b\n", "DISCLAIMER 2\n"}),
         lines({"a\n"})},
    };
    for (const auto& c : cases) {
        const Lines got = test::kTxtRules.remove(c.signature);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(TxtRules, InsertionGoesInFrontOfTheFinalNewline) {
    const Lines disclaimer = lines({"\n", "DISCLAIMER: x\n", "end"});
    // A blank last line "\n" is split into "" and "\n", which leaves a blank line above the
    // disclaimer. An empty signature has no newline to move to the end, so its result starts with
    // a newline and ends without one.
    const RemoveCase cases[] = {
        {"empty signature", {}, lines({"", "\n", "DISCLAIMER: x\n", "end", ""})},
        {"blank last line", lines({"Anna\n", "\n"}),
         lines({"Anna\n", "", "\n", "DISCLAIMER: x\n", "end", "\n"})},
        // The last line gets its newline first, so its final character stays with it.
        {"no final newline", lines({"Kind regards,\n", "Anna"}),
         lines({"Kind regards,\n", "Anna", "\n", "DISCLAIMER: x\n", "end", "\n"})},
        {"an empty last piece", lines({"Anna\n", ""}),
         lines({"Anna\n", "", "\n", "DISCLAIMER: x\n", "end", ""})},
    };
    for (const auto& c : cases) {
        const Lines got = test::kTxtRules.insert(c.signature, disclaimer);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(TxtRules, FailureMessages) {
    ScratchFolder dir("txt");
    write_bytes(dir / "d.txt", "no word here\r\n");
    const std::string path = platform::path_to_utf8(dir / "d.txt");
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { grab_disclaimer_txt(test::load_disclaimer_file(path)); },
         "_get_multi_line_index failed. Failed to get Disclaimer tag in txt grab disclaimer."},
        {[] {
             // The search is case-sensitive: "disclaimer" in lower case does not count as the
             // word, so this removal fails.
             test::kTxtRules.remove(lines({"Anna\n", "disclaimer\n"}));
         },
         "_get_multi_line_index failed. Failed to get Disclaimer tag in txt lines."},
    };
    for (const auto& [action, message] : cases) EXPECT_EQ(failure_message(action), message);
}

class TxtCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. Under another code page the fixtures'
        // bytes could stand for other letters, and the text comparisons would fail.
        if (codepage::number() != 1252) GTEST_SKIP() << "the fixtures are in code page 1252";
    }
    // GoogleTest builds a new fixture object for each test, so no test sees files written by
    // another.
    ScratchFolder dir{"corpus"};
};

// Reads a written file back as text, whatever its encoding.
std::string text_of(const fs::path& file) {
    // The expected texts below are UTF-8 with "\n" line ends, also for files that hold UTF-16 or
    // CR LF.
    return test::u8(join_lines(test::read_document(platform::path_to_utf8(file)).lines));
}

// Equal bytes show that removal undoes insertion. The empty signature becomes a blank line and the
// disclaimer; the second application cuts both, so it inserts into an empty signature again.
TEST_F(TxtCorpus, SecondApplicationGivesTheSameBytes) {
    const char* signatures[] = {
        "sig_utf16le.txt", "sig_utf16be.txt",          "sig_utf8_mark.txt", "sig_cp1252_crlf.txt",
        "sig_lone_cr.txt", "sig_no_final_newline.txt", "sig_empty.txt"};
    for (const char* disclaimer : {"disclaimer_cp1252.txt", "disclaimer_utf8.txt"}) {
        for (const char* name : signatures) {
            const fs::path file = dir / name;
            const std::string original = read_bytes(kFixtures + name);
            // Written anew for each disclaimer, otherwise the second one would start from the
            // first one's result.
            write_bytes(file, original);
            test::apply_disclaimer(test::kTxtRules, file, kFixtures + disclaimer);
            const std::string once = read_bytes(file);
            test::apply_disclaimer(test::kTxtRules, file, kFixtures + disclaimer);
            EXPECT_EQ(read_bytes(file), once) << name << " with " << disclaimer;
            // The mark (or its absence) is kept.
            EXPECT_EQ(once.substr(0, 2) == "\xFF\xFE", original.substr(0, 2) == "\xFF\xFE") << name;
            EXPECT_EQ(once.substr(0, 2) == "\xFE\xFF", original.substr(0, 2) == "\xFE\xFF") << name;
            EXPECT_EQ(once.substr(0, 3) == "\xEF\xBB\xBF", original.substr(0, 3) == "\xEF\xBB\xBF")
                << name;
            // The disclaimer's letters arrive intact, whichever encoding its file has.
            const std::string text = text_of(file);
            // The literal is broken after \x9F because a hex escape takes in all hex digits that
            // follow, and the "e" of "e 1" is one.
            EXPECT_NE(text.find("DISCLAIMER: This e-mail is confidential.\n"
                                "Example GmbH, Hauptstra\xC3\x9F"
                                "e 1, M\xC3\xBC"
                                "nchen"),
                      std::string::npos)
                << name << " with " << disclaimer << ": " << text;
        }
    }
}

TEST_F(TxtCorpus, SignatureKeepsItsTextAndEncoding) {
    const std::pair<const char*, std::string> cases[] = {
        {"sig_utf16le.txt",
         "Kind regards,\n\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF M\xC3\xBCller\nSales\n"},
        {"sig_utf16be.txt",
         "Mit freundlichen Gr\xC3\xBC\xC3\x9F"
         "en\n\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\n"},
        {"sig_lone_cr.txt", "Cheers,\nAnna\n"},
        {"sig_no_final_newline.txt", "Thanks,\nAnna\n"},
        {"sig_empty.txt", ""},
    };
    const std::string disclaimer =
        "DISCLAIMER: This e-mail is confidential.\nExample GmbH, Hauptstra\xC3\x9F"
        "e 1, M\xC3\xBC"
        "nchen";
    for (const auto& [name, text] : cases) {
        const fs::path file = dir / name;
        write_bytes(file, read_bytes(kFixtures + name));
        test::apply_disclaimer(test::kTxtRules, file, kFixtures + "disclaimer_cp1252.txt");
        // A signature with text keeps its line end in front of the disclaimer and has one after
        // it, even where the file had no final newline. The empty one is the other way round:
        // newline first, none at the end.
        const std::string expected = std::string(text) + (text.empty() ? "\n" : "") + disclaimer +
                                     (text.empty() ? "" : "\n");
        EXPECT_EQ(text_of(file), expected) << name;
    }
    // The UTF-16 file is written in UTF-16 again, with CR LF.
    EXPECT_EQ(read_bytes(dir / "sig_utf16le.txt").substr(0, 30),
              std::string("\xFF\xFEK\0i\0n\0d\0 \0r\0e\0g\0a\0r\0d\0s\0,\0\r\0", 30));
}

TEST_F(TxtCorpus, BlankLastLineIsLostOnTheSecondApplicationOnly) {
    const fs::path file = dir / "sig.txt";
    write_bytes(file, "Anna\r\n\r\n");
    const std::string disclaimer = kFixtures + "disclaimer_cp1252.txt";
    test::apply_disclaimer(test::kTxtRules, file, disclaimer);
    // The blank line survives the first time, since there is no disclaimer to remove yet. The 20
    // bytes are 8 of signature and 12 of "DISCLAIMER: ".
    EXPECT_EQ(read_bytes(file).substr(0, 20), "Anna\r\n\r\nDISCLAIMER: ");
    test::apply_disclaimer(test::kTxtRules, file, disclaimer);
    const std::string second = read_bytes(file);
    // Removal took the blank line above the word along with the disclaimer, leaving "Anna\n" to
    // insert into.
    EXPECT_EQ(second.substr(0, 18), "Anna\r\nDISCLAIMER: ");
    test::apply_disclaimer(test::kTxtRules, file, disclaimer);
    // With no blank line left above the word, removal and insertion now cancel out and the file
    // stays stable.
    EXPECT_EQ(read_bytes(file), second);
}

TEST_F(TxtCorpus, NewDisclaimerReplacesTheOldOne) {
    const fs::path file = dir / "sig.txt";
    write_bytes(file, read_bytes(kFixtures + "sig_cp1252_crlf.txt"));
    test::apply_disclaimer(test::kTxtRules, file, kFixtures + "disclaimer_cp1252.txt");
    write_bytes(dir / "new.txt", "DISCLAIMER: version 2\r\n");
    test::apply_disclaimer(test::kTxtRules, file, platform::path_to_utf8(dir / "new.txt"));
    // The new disclaimer brings its own line end, and the signature's final newline follows it,
    // hence two CR LF at the end.
    EXPECT_EQ(
        read_bytes(file),
        read_bytes(kFixtures + "sig_cp1252_crlf.txt").append("DISCLAIMER: version 2\r\n\r\n"));
}

}  // namespace
}  // namespace brimlox
