/*
 * Checks how the disclaimer of a set's .rtf file is cut out, put into a signature and taken out
 * again: first on lists of lines, then on whole RTF texts, last on fixture files. Grab and removal
 * both cut from the paragraph mark in front of the disclaimer word through the first brace behind
 * the last mark; insertion looks for that same last mark and brace in the signature. The style
 * tests go through grab_disclaimer_rtf and update_rendition, which also renumber the block's fonts
 * and colours to the signature's tables, and update twice to see that the bytes stay. Tests that
 * write files do so in a scratch folder of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lines_support.hpp"
#include "rules.hpp"
#include "rules_support.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::failure_message;
using test::lines;
using test::read_bytes;
using test::ScratchFolder;
using test::show;
using test::write_bytes;

// Relative, so the tests need a working directory that holds fixtures/. File names are appended as
// they are, hence the slash at the end.
const std::string kFixtures = "fixtures/rtf/";

// Returns the path as UTF-8, the form load_disclaimer_file takes here. Writing the same name again
// replaces the earlier content, so a caller must load a file before it writes the next one under
// that name.
std::string write_temp(const ScratchFolder& dir, const std::string& name,
                       const std::string& bytes) {
    write_bytes(dir / name, bytes);
    return platform::path_to_utf8(dir / name);
}

// Follows one disclaimer through its whole life: grab, insertion, rereading, removal. "Intro"
// stands in front of the mark and so stays out of the block, and CRLF in the file is a plain \n in
// the lines.
TEST(RtfRules, WorkedExample) {
    ScratchFolder dir("rtf");
    const std::string path =
        write_temp(dir, "d.rtf", "{\\rtf1 Intro\\par\r\nDISCLAIMER: internal\\par\r\n}\r\n");
    // The set's final brace closes its document: the block gets a group of its own.
    const Lines disclaimer = grab_disclaimer_rtf(test::load_disclaimer_file(path)).lines;
    // The brace goes right behind the mark, in front of the line's newline. These lines carry no
    // \plain formatting; the style tests see that only in what update_rendition returns.
    EXPECT_EQ(disclaimer, lines({"\\par{\n", "DISCLAIMER: internal\\par\n", "}"}))
        << show(disclaimer);

    const Lines signature = lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "}\n"});
    const Lines inserted = test::kRtfRules.insert(signature, disclaimer);
    // In front of the final brace, at (2, 0).
    EXPECT_EQ(inserted, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "", "\\par{\n",
                               "DISCLAIMER: internal\\par\n", "}", "}\n"}))
        << show(inserted);

    // Joining and splitting again gives the lines as a later run reads them: the block's "}" and
    // the signature's "}\n" were two entries and are now the one line "}}\n". The removal has to
    // work on this form.
    const Lines reread = split_lines(join_lines(inserted));
    EXPECT_EQ(reread, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "\\par{\n",
                             "DISCLAIMER: internal\\par\n", "}}\n"}));
    // The cut runs from the \par at (2, 0) through the first brace of "}}", the block's own. The
    // second brace stays, so the signature's document is still closed.
    const Lines removed = test::kRtfRules.remove(reread);
    EXPECT_EQ(removed, lines({"{\\rtf1 Kind regards,\\par\n", "Anna\\par\n", "", "}\n"}))
        << show(removed);
    // The lists differ by the empty line that the cut leaves in front of the brace, so only the
    // joined texts can be compared.
    EXPECT_EQ(join_lines(removed), join_lines(signature));
}

// The file ends at the brace itself. The block is the same as with a line end behind it, except
// that the word, the mark and the brace share one line.
TEST(RtfRules, GrabTakesAFinalBraceWithoutNewline) {
    ScratchFolder dir("rtf");
    const std::string path = write_temp(dir, "d.rtf", "{\\rtf1 Intro\\par\r\nDISCLAIMER\\par}");
    EXPECT_EQ(grab_disclaimer_rtf(test::load_disclaimer_file(path)).lines,
              lines({"\\par{\n", "DISCLAIMER\\par}"}));
}

// One signature as lines and the lines expected after the operation; the insertion and the removal
// tests both use it.
struct PositionCase {
    const char* name;
    Lines signature;
    Lines expected;
};

// The place is the first brace behind the last "\par". In "a\par b\par }}" that is the first of
// the two braces, so both end up behind the block. A mark is found by its letters alone, which is
// why "\pard" counts too, and the brace of "{a}" is passed over because it stands in front of the
// mark.
TEST(RtfRules, InsertionFindsTheBraceAfterTheLastParagraphMark) {
    // The block is put in as it is given, so a text without any RTF shows exactly where the line
    // was split.
    const Lines block = lines({"[D]"});
    const PositionCase cases[] = {
        {"brace on the mark's line is counted from the mark", lines({"{\\rtf1 a\\par b\\par }}\n"}),
         lines({"{\\rtf1 a\\par b\\par ", "[D]", "}}\n"})},
        {"brace on a later line keeps its own column", lines({"{\\rtf1 x\\par\n", "  }\n"}),
         lines({"{\\rtf1 x\\par\n", "  ", "[D]", "}\n"})},
        {"\\pard counts as a paragraph mark", lines({"{\\rtf1 a\\par\n", "\\pard x}\n"}),
         lines({"{\\rtf1 a\\par\n", "\\pard x", "[D]", "}\n"})},
        {"a final brace without newline counts", lines({"{\\rtf1 a\\par}"}),
         lines({"{\\rtf1 a\\par", "[D]", "}"})},
        {"a brace before the last mark does not", lines({"{\\rtf1 {a}\\par b\n", "}"}),
         lines({"{\\rtf1 {a}\\par b\n", "", "[D]", "}"})},
    };
    for (const auto& c : cases) {
        const Lines got = test::kRtfRules.insert(c.signature, block);
        // Compares lists, not joined text: a split at column 0 must leave an empty line in front
        // of the block, as in the last case.
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

// The first disclaimer word decides where the cut starts, the last mark where it ends. In the
// first case the cut therefore begins at the \par behind "Hi" and takes the signature's own line
// along; of "}}" one brace goes and one stays. In the second it begins at the \par that touches
// the word, so "a\par b" stays, and as nothing follows the brace an empty line is left.
TEST(RtfRules, RemovalCutsFromTheMarkBeforeTheWordThroughTheBrace) {
    const PositionCase cases[] = {
        {"the signature's own disclaimer word",
         lines({"{\\rtf1 Hi\\par Own DISCLAIMER\\par\n", "\\par\n", "DISCLAIMER: x\\par\n", "}}"}),
         lines({"{\\rtf1 Hi", "}"})},
        {"a mark overlapping the word is not in front of it",
         lines({"{\\rtf1 a\\par b\\parDISCLAIMER\\par }"}), lines({"{\\rtf1 a\\par b", ""})},
    };
    for (const auto& c : cases) {
        const Lines got = test::kRtfRules.remove(c.signature);
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(RtfRules, FailureMessages) {
    ScratchFolder dir("rtf");
    // An .rtf file that lacks one of the parts the grab looks for, and the end of the message that
    // names it; {} takes the file's path.
    struct Grab {
        const char* content;
        const char* hint;
    };
    // Each content gets one search further than the one before: no word at all, then a word whose
    // only mark stands behind it, then a mark and a word with no brace behind them.
    const Grab grabs[] = {
        {"{\\rtf1 Intro\\par }\r\n", "Disclaimer tag in rtf file at {}"},
        {"{\\rtf1 DISCLAIMER\\par }\r\n", "last par before disclaimer start in rtf file at {}"},
        {"{\\rtf1 \\par DISCLAIMER \r\n", "closing bracket in rtf lines up to last par at {}"},
    };
    // The three contents share one file name, so each is loaded before the next is written.
    for (const auto& g : grabs) {
        const std::string path = write_temp(dir, "d.rtf", g.content);
        EXPECT_EQ(failure_message([&] { grab_disclaimer_rtf(test::load_disclaimer_file(path)); }),
                  "_get_multi_line_index failed. Failed to get " + format_message(g.hint, path));
    }
    // The hints for a missing last mark in the grab and the removal cannot be reached: the
    // disclaimer start, searched first, already needs a mark in the list.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { test::kRtfRules.remove(lines({"{\\rtf1 \\par x}"})); },
         "Disclaimer tag in rtf lines."},
        {[] { test::kRtfRules.remove(lines({"{\\rtf1 DISCLAIMER\\par }"})); },
         "Disclaimer start in rtf lines."},
        {[] { test::kRtfRules.remove(lines({"{\\rtf1 \\par DISCLAIMER\n"})); },
         "Disclaimer end in rtf lines."},
        {[] { test::kRtfRules.insert(lines({"{\\rtf1 Anna}\n"}), lines({"x"})); },
         "last par in rtf lines when inserting disclaimer."},
        {[] { test::kRtfRules.insert(lines({"{\\rtf1 Anna}\\par\n"}), lines({"x"})); },
         "closing bracket in rtf lines when inserting disclaimer."},
    };
    // Removal and insertion are handed lines without a path, so their hints name only the part
    // that is lacking. In the last case a brace exists, but in front of the last mark, where it
    // does not count.
    for (const auto& [action, hint] : cases)
        EXPECT_EQ(failure_message(action), "_get_multi_line_index failed. Failed to get " + hint);
}

// The set's tables: Arial and Times New Roman (with the panose and falt groups Word writes),
// grey and red. Its disclaimer paragraph starts with Arial, 12 pt, colour 0.
const std::string kSetTables =
    R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset0{\*\panose 02020603050405020304})"
    R"(Times New Roman{\*\falt Times};}}{\colortbl;\red128\green128\blue128;\red255\green0\blue0;})";

// A set with `tables` whose disclaimer paragraph writes `words` in front of the word.
std::string set_rtf(const std::string& words, const std::string& tables = kSetTables) {
    // The words stand in a group with the disclaimer word, so they are not yet in effect at the
    // mark where the block starts. That is why the block opens with the set's defaults, such as
    // \plain\f0\fs24\cf0, and the words follow in their own group.
    return "{\\rtf1\\ansi\\deff0" + tables + " Intro\\par {" + words + " DISCLAIMER}\\par }";
}

// A signature with `tables`; and as the update leaves it, with `tables` as they come out and
// the block's start and words (`block` stands for the formatting in effect + "{" + words; the
// set's final brace closes its document, so the block is a group of its own behind its mark).
std::string sig_rtf(const std::string& tables) {
    return "{\\rtf1\\ansi\\deff0" + tables + " Anna\\par }";
}
std::string updated(const std::string& tables, const std::string& block) {
    // The first \par ends the signature's text, the second is the block's mark. Of the last two
    // braces one closes the block's group and one the document. The brace that `block` opens in
    // front of the words is closed right behind DISCLAIMER.
    return "{\\rtf1\\ansi\\deff0" + tables + " Anna\\par \\par {" + block + " DISCLAIMER}\\par }}";
}

// Whole RTF texts: a set, a signature, and that signature's bytes after the update.
struct StyleCase {
    const char* name;
    std::string set;
    std::string signature;
    std::string expected;
};

// Takes a set and a signature through the same two steps, grab and update, and compares whole
// texts, so a change in the tables or in the signature's own words shows up as well.
class RtfStyles : public ::testing::Test {
  protected:
    // The signature's bytes once the set's disclaimer is in; a second update with the same
    // set must give the same bytes.
    std::string update(const std::string& set, const std::string& signature) {
        // The grab reads its set from a file. The name is used again for each set, which works
        // because the file is loaded before this method returns.
        const std::string path = write_temp(dir, "set.rtf", set);
        const Disclaimer disclaimer = grab_disclaimer_rtf(test::load_disclaimer_file(path));
        const std::string once = update_rendition(Format::Rtf, signature, disclaimer, "s.rtf");
        // The signature now holds the disclaimer and the entries appended to its tables. The
        // second update must replace the block and find those entries again; appending them once
        // more would make the file grow with each run.
        EXPECT_EQ(update_rendition(Format::Rtf, once, disclaimer, "s.rtf"), once)
            << "second run: " << once;
        return once;
    }

    void check(const std::vector<StyleCase>& cases) {
        for (const StyleCase& c : cases)
            EXPECT_EQ(update(c.set, c.signature), c.expected) << c.name;
    }

    ScratchFolder dir{"rtf-styles"};
};

// Holds the set's default font under the set's own number, so the \f0 at the block's start needs
// no change and the cases differ in colours alone.
const std::string kArialOnly = R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}})";

// Colours are matched by their RGB value, and the number is the entry's place in the table,
// counted from 0. The set's grey is 1; in a signature with red as 1 and grey as 2, \cf1 becomes
// \cf2. With black alone in the signature, grey is appended as 2 and red as 3, although the words
// name red first. Where the empty entry stands second, \cf0 becomes \cf1. \clcbpat1, \s1 and \cs1
// keep their numbers.
TEST_F(RtfStyles, ColoursAreTheSignaturesOfTheSameRgb) {
    check({
        {"present under another number", set_rtf("\\cf1"),
         sig_rtf(kArialOnly + R"({\colortbl;\red255\green0\blue0;\red128\green128\blue128;})"),
         updated(kArialOnly + R"({\colortbl;\red255\green0\blue0;\red128\green128\blue128;})",
                 R"(\plain\f0\fs24\cf0 {\cf2)")},
        {"absent: appended", set_rtf("\\cf1"),
         sig_rtf(kArialOnly + R"({\colortbl;\red255\green0\blue0;})"),
         updated(kArialOnly + R"({\colortbl;\red255\green0\blue0;\red128\green128\blue128;})",
                 R"(\plain\f0\fs24\cf0 {\cf2)")},
        {"absent ones appended once each, in the order of the set's numbers",
         set_rtf("\\cf2\\cb1\\highlight2"),
         sig_rtf(kArialOnly + R"({\colortbl;\red0\green0\blue0;})"),
         updated(
             kArialOnly +
                 R"({\colortbl;\red0\green0\blue0;\red128\green128\blue128;\red255\green0\blue0;})",
             R"(\plain\f0\fs24\cf0 {\cf3\cb2\highlight3)")},
        {"no colour table: one behind the font table", set_rtf("\\cf1"), sig_rtf(kArialOnly),
         updated(kArialOnly + R"({\colortbl;\red128\green128\blue128;})",
                 R"(\plain\f0\fs24\cf0 {\cf1)")},
        {"auto is the signature's empty entry", set_rtf("\\cf0\\cb1"),
         sig_rtf(kArialOnly + R"({\colortbl\red0\green0\blue0;;\red128\green128\blue128;})"),
         updated(kArialOnly + R"({\colortbl\red0\green0\blue0;;\red128\green128\blue128;})",
                 R"(\plain\f0\fs24\cf1 {\cf1\cb2)")},
        {"every colour word, and no style or other word",
         set_rtf("\\cf1\\cb1\\highlight1\\chcbpat1\\chcfpat1\\ulc1\\brdrcf1\\cbpat1\\cfpat1"
                 "\\clcbpat1\\s1\\cs1"),
         sig_rtf(kArialOnly + R"({\colortbl;\red0\green0\blue0;\red128\green128\blue128;})"),
         updated(kArialOnly + R"({\colortbl;\red0\green0\blue0;\red128\green128\blue128;})",
                 R"(\plain\f0\fs24\cf0 {\cf2\cb2\highlight2\chcbpat2\chcfpat2\ulc2\brdrcf2)"
                 R"(\cbpat2\cfpat2\clcbpat1\s1\cs1)")},
        {"an index outside the set's tables stays", set_rtf("\\cf7\\f9\\af9"),
         sig_rtf(kArialOnly + R"({\colortbl;\red0\green0\blue0;})"),
         updated(kArialOnly + R"({\colortbl;\red0\green0\blue0;})",
                 R"(\plain\f0\fs24\cf0 {\cf7\f9\af9)")},
        {"neither table: the colour table behind \\rtf1", set_rtf("\\f1\\cf1"),
         "{\\rtf1\\ansi Anna\\par }",
         R"({\rtf1{\colortbl;\red128\green128\blue128;}\ansi Anna\par \par {\plain\f0\fs24\cf0 )"
         R"({\f1\cf1 DISCLAIMER}\par }})"},
    });
}

// Fonts match by name and charset; the family may differ, as \froman matches \fnil. New entries
// are numbered from the largest number in use, not from the last entry: with \f7 and \f2 present,
// Arial becomes \f8 and Times New Roman \f9. Arial is appended although the words name only \f1,
// because the block's opening formatting needs it.
TEST_F(RtfStyles, FontsAreTheSignaturesOfTheSameNameAndCharset) {
    // Theme entries have large numbers of their own. In the signature of the theme case, Times New
    // Roman is found as \f1, and Calibri is appended as \f2 with its \fhiminor kept.
    const std::string themes =
        R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\flomajor\f31500\fbidi \froman\fcharset0\fprq2 )"
        R"(Times New Roman;}{\fhiminor\f31506\fbidi \fswiss\fcharset0\fprq2 Calibri;}})";
    check({
        {"present under another number, panose and falt left out", set_rtf("\\f1\\af1"),
         sig_rtf(R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f5\fnil\fcharset0 Times New Roman;}})"),
         updated(R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f5\fnil\fcharset0 Times New Roman;}})",
                 R"(\plain\f0\fs24\cf0 {\f5\af5)")},
        {"absent: the set's whole entries, numbered on from the largest", set_rtf("\\f1"),
         sig_rtf(R"({\fonttbl{\f7\fnil\fcharset0 Calibri;}{\f2\fnil\fcharset0 Cambria;}})"),
         updated(R"({\fonttbl{\f7\fnil\fcharset0 Calibri;}{\f2\fnil\fcharset0 Cambria;})"
                 R"({\f8\fswiss\fcharset0 Arial;})"
                 R"({\f9\froman\fcharset0{\*\panose 02020603050405020304}Times New Roman)"
                 R"({\*\falt Times};}})",
                 R"(\plain\f8\fs24\cf0 {\f9)")},
        {"another charset is another font", set_rtf("\\f1"),
         sig_rtf(
             R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset238 Times New Roman;}})"),
         updated(
             R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset238 Times New Roman;})"
             R"({\f2\froman\fcharset0{\*\panose 02020603050405020304}Times New Roman)"
             R"({\*\falt Times};}})",
             R"(\plain\f0\fs24\cf0 {\f2)")},
        {"theme fonts: found by name, appended with their theme word",
         set_rtf("\\loch\\f31500\\hich\\af31506", themes),
         sig_rtf(
             R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset0 Times New Roman;}})"),
         updated(R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset0 Times New Roman;})"
                 R"({\fhiminor\f2\fbidi \fswiss\fcharset0\fprq2 Calibri;}})",
                 R"(\plain\f0\fs24\cf0 {\loch\f1\hich\af2)")},
        {"escaped letters are part of the name",
         set_rtf("\\f2", R"({\fonttbl{\f2\fnil\fcharset0 Caf\'e9;}})"),
         sig_rtf(R"({\fonttbl{\f1\fnil\fcharset0 Caf\'e8;}{\f4\fnil\fcharset0 Caf\'e9;}})"),
         updated(R"({\fonttbl{\f1\fnil\fcharset0 Caf\'e8;}{\f4\fnil\fcharset0 Caf\'e9;}})",
                 R"(\plain\f0\fs24\cf0 {\f4)")},
        {"loose entries, as some writers put them", set_rtf("\\f1"),
         sig_rtf(R"({\fonttbl\f0\fswiss\fcharset0 Arial;\f4\froman\fcharset0 Times New Roman;})"),
         updated(R"({\fonttbl\f0\fswiss\fcharset0 Arial;\f4\froman\fcharset0 Times New Roman;})",
                 R"(\plain\f0\fs24\cf0 {\f4)")},
        {"no font table: the font words stay", set_rtf("\\f1\\cf1"),
         sig_rtf(R"({\colortbl;\red128\green128\blue128;})"),
         updated(R"({\colortbl;\red128\green128\blue128;})", R"(\plain\f0\fs24\cf0 {\f1\cf1)")},
    });
}

// Signature tables that hold all of the set's fonts and colours, under other numbers.
const std::string kSigTables =
    R"({\fonttbl{\f3\fswiss\fcharset0 Arial;}{\f5\fnil\fcharset0 Times New Roman;}})"
    R"({\colortbl;\red0\green0\blue0;\red128\green128\blue128;})";

TEST_F(RtfStyles, TheBlockStartsWithTheFormattingInEffectWhereItStartsInTheSet) {
    // `before` is what precedes the text, `from` holds the marks up to the block. The grab ends at
    // the first brace behind the last mark, so the second brace stays out of the block; it closes
    // the document where `before` leaves a group open.
    const auto set = [](const std::string& before, const std::string& from) {
        return "{\\rtf1\\ansi\\deff1" + kSetTables + before + "Intro" + from +
               "{\\cf1 DISCLAIMER}\\par }}";
    };
    // The signature keeps its own \deff0 while the set has \deff1, so a default font taken from
    // the wrong document would show in the font number.
    const auto expected = [](const std::string& block) {
        return "{\\rtf1\\ansi\\deff0" + kSigTables + " Anna\\par " + block +
               "{\\cf2 DISCLAIMER}\\par }}";
    };
    check({
        {"at \\par", set(" ", "\\par "), sig_rtf(kSigTables),
         expected(R"(\par {\plain\f5\fs24\cf0 )")},
        {"at \\par ending at a brace", set(" ", "\\par"), sig_rtf(kSigTables),
         expected(R"(\par{\plain\f5\fs24\cf0 )")},
        {"at \\pard", set(" ", "\\par\\pard\\sa0 "), sig_rtf(kSigTables),
         expected(R"(\pard{\plain\f5\fs24\cf0 \sa0 )")},
        {"at \\pararsid, behind its number and space", set(" ", "\\par\\pard\\pararsid123 "),
         sig_rtf(kSigTables), expected(R"(\pararsid123 {\plain\f5\fs24\cf0 )")},
        {"from an enclosing group", set("{\\f0\\fs16\\cf1\\b\\i\\ul ", "\\par "),
         sig_rtf(kSigTables), expected(R"(\par {\plain\f3\fs16\cf2\b\i\ul )")},
        {"not from a group closed before", set("\\fs18\\cf1{\\fs40\\i\\cf2 Note} ", "\\par "),
         sig_rtf(kSigTables), expected(R"(\par {\plain\f5\fs18\cf2 )")},
        {"\\plain gives the set's \\deff, 12 pt, colour 0, no bold",
         set("\\f0\\fs30\\b\\cf1 Note \\plain\\fs20 ", "\\par "), sig_rtf(kSigTables),
         expected(R"(\par {\plain\f5\fs20\cf0 )")},
        {"turned off again", set("\\b\\i\\ul Note \\b0\\i0\\ul0 \\ul\\ulnone ", "\\par "),
         sig_rtf(kSigTables), expected(R"(\par {\plain\f5\fs24\cf0 )")},
        {"destinations and tables passed over",
         set("{\\*\\generator \\b\\f0}{\\stylesheet{\\s0\\fs40 Normal;}}{\\info{\\title \\ul}} ",
             "\\par "),
         sig_rtf(kSigTables), expected(R"(\par {\plain\f5\fs24\cf0 )")},
    });
}

// \plain goes back to the default font of the document it stands in. Inside a signature that would
// be the signature's \deff0 and no longer the set's \deff1, so \f5, the signature's number for the
// set's default, must follow each \plain, also where another word such as \b comes next.
TEST_F(RtfStyles, PlainInsideTheDisclaimerGetsTheSetsDefaultFont) {
    const std::string set = "{\\rtf1\\ansi\\deff1" + kSetTables +
                            " Intro\\par {\\b A\\plain B\\plain\\b DISCLAIMER}\\par }}";
    EXPECT_EQ(
        update(set, sig_rtf(kSigTables)),
        "{\\rtf1\\ansi\\deff0" + kSigTables +
            R"( Anna\par \par {\plain\f5\fs24\cf0 {\b A\plain\f5 B\plain\f5\b DISCLAIMER}\par }})");
}

// The removal gives back the text but not the tables: the appended Times New Roman and the new
// colour table with grey stay. A later update finds them there and appends nothing.
TEST_F(RtfStyles, CuttingTheDisclaimerLeavesTheTables) {
    const std::string once = update(set_rtf("\\f1\\cf1"), sig_rtf(kArialOnly));
    // The removal works on decoded lines, so the bytes are decoded first and encoded again for the
    // comparison.
    const Lines cut = test::kRtfRules.remove(decode_document(once, "s.rtf").lines);
    EXPECT_EQ(encode_document(cut, TextEncoding::CodePage),
              R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;})"
              R"({\f1\froman\fcharset0{\*\panose 02020603050405020304}Times New Roman)"
              R"({\*\falt Times};}}{\colortbl;\red128\green128\blue128;} Anna\par })");
}

// Every closing brace of `rtf` closes a group opened in it, and it closes them all.
bool balanced(std::string_view rtf) {
    // The number of groups open at this point.
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            // Passes over the character behind a backslash, so the escaped braces \{ and \} open
            // and close nothing. For a control word this skips only its first letter.
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth < 0) {
            // Stops at the first brace that closes a group from outside. A final count alone would
            // accept "}{", which in a signature would close the document early.
            return false;
        }
    }
    return depth == 0;
}

// The sets of tests/fixtures/rtf as people make them, put into a WordPad signature: the block
// as it goes in up to the disclaimer word, a whole of its own in front of the signature's
// final brace.
TEST_F(RtfStyles, SetsAsTheyAreMadeGiveTheirTextTheFormattingTheyShowItIn) {
    // A signature with one font and no colour table, so the entries the block needs come out with
    // low numbers: \f1 and \f2, \cf1 and \cf2.
    const std::string head =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
        "\\pard\\f0\\fs22 Anna\\par\r\n";
    const std::string tail = "}\r\n";
    struct SetCase {
        const char* set;
        const char* block;  // up to the word; its fonts and colours appended to the signature's
    };
    const SetCase cases[] = {
        // Word's "\par }{": the brace closes the run of the paragraph above, the formatting is
        // that of the paragraph (Segoe UI 7.5 pt, grey), and the block closes what it opens.
        {"set_word_par_close.rtf",
         R"(\par \plain\f1\fs15\cf1 {\rtlch\fcs1 \ab\af1 \ltrch\fcs0 \b\insrsid9044345 )"},
        // A cell of LibreOffice's: paragraphs with the cell's navy as their background, the
        // style \s20 as the formatting it stands for, the row's words left out.
        {"set_libreoffice_cell.rtf",
         "\\pard{\\plain\\f1\\fs24\\cf0 \\plain\\f1 \\cf0\\f1\\fs24\\sb0\\sa283\\sb0\\sa283 "
         "\\loch\\sb0\\sa283\\cbpat2 \\ql\\ltrpar{\\hich\\af2\\loch\\cf1\\fs16\\b\\f2\\loch\r\n"},
        // \s15 (based on \s0) and \cs16 as the formatting they stand for.
        {"set_styles.rtf", R"(\pard{\plain\f1\fs20\cf0 \fs20\f2\fs18\cf1 {\b\cf2 )"},
        // The word in \info and a \* group, a mark in a destination behind the text: none
        // counts.
        {"set_info_title.rtf", "\\par{\\plain\\f1\\fs18\\cf1 \r\n"},
        // The navy shading of the paragraph above stays under the white text.
        {"set_dark.rtf", "\\par{\\plain\\f1\\fs16\\cf1\\cbpat2 \r\n{\\b "},
    };
    for (const SetCase& c : cases) {
        const std::string once = update(read_bytes(kFixtures + c.set), head + tail);
        // The 10 is the length of "Anna\par\r\n": 4 letters, 4 for \par, 2 for the line end. The
        // place is searched for because the tables in front of it have grown.
        const std::size_t at = once.find("Anna\\par\r\n") + 10;
        // Must hold before the block is cut out: the lengths are unsigned, and a text that is too
        // short would make the difference below wrap around.
        ASSERT_GE(once.size(), at + tail.size()) << c.set << ": " << once;
        const std::string block = once.substr(at, once.size() - at - tail.size());
        EXPECT_EQ(once.substr(once.size() - tail.size()), tail) << c.set;
        EXPECT_EQ(block.substr(0, block.find("DISCLAIMER")), c.block) << c.set;
        // An unbalanced block would either close the signature's document itself or leave the
        // signature's final brace to close one of the block's groups.
        EXPECT_TRUE(balanced(block)) << c.set << ": " << block;
        // Table words make no sense outside their row, and style numbers point into the set's
        // style sheet, not the signature's. The search is for part of the text, so "\cell" also
        // finds \cellx.
        for (const char* word : {"\\intbl", "\\cell", "\\row", "\\s15", "\\cs16", "\\s20"})
            EXPECT_EQ(block.find(word), std::string::npos) << c.set << ": " << word;
    }
}

TEST_F(RtfStyles, BracesOfGroupsOpenedInFrontOfTheBlockAreNotTaken) {
    const auto set = [](const std::string& body) {
        return "{\\rtf1\\ansi\\deff1" + kSetTables + body + "}";
    };
    const auto expected = [](const std::string& block) {
        return "{\\rtf1\\ansi\\deff0" + kSigTables + " Anna\\par " + block + "}";
    };
    check({
        {"in front of the word: the formatting it brings back",
         set("{\\fs16\\cf1 Intro\\par }{\\b DISCLAIMER}\\par }"), sig_rtf(kSigTables),
         expected(R"(\par {\plain\f5\fs24\cf0 {\b DISCLAIMER}\par })")},
        {"behind the word: its formatting in its place",
         set("{\\fs16\\cf1 Intro\\par DISCLAIMER\\par } Notes\\par }"), sig_rtf(kSigTables),
         expected(R"(\par {\plain\f5\fs16\cf2 DISCLAIMER\par \plain\f5\fs24\cf0  Notes\par })")},
        {"groups left open at the end: the innermost closed by the block's brace, the others "
         "open no group",
         set(" Intro\\par {\\b DISCLAIMER {\\i x {\\ul y\\par z}}}"), sig_rtf(kSigTables),
         expected(R"(\par \plain\f5\fs24\cf0 \b DISCLAIMER \i x {\ul y\par z})")},
        {"so also where the last mark starts the block",
         set(" Intro\\par {\\b DISCLAIMER {\\i x}}"), sig_rtf(kSigTables),
         expected(R"(\par \plain\f5\fs24\cf0 \b DISCLAIMER {\i x})")},
    });
}

// Cell shading (\clcbpat) has no meaning without the row, so it becomes paragraph shading
// (\cbpat). Each \pard resets that, which is why the second case states it again for "More" with
// the number of that cell. The \pard\par behind the row gets none.
TEST_F(RtfStyles, ATablesCellsBecomeParagraphsOnTheCellsBackground) {
    // Set and signature share these tables, so no number changes and the cases show only what
    // happens to the table words.
    const std::string tables = R"({\fonttbl{\f0 Arial;}})"
                               R"({\colortbl;\red255\green255\blue255;\red31\green56\blue100;})";
    const auto set = [&](const std::string& body) {
        return "{\\rtf1\\ansi\\deff0" + tables + " Intro\\par " + body + "\\pard\\par }";
    };
    const std::string signature = sig_rtf(tables);
    const auto expected = [&](const std::string& block) {
        return "{\\rtf1\\ansi\\deff0" + tables + " Anna\\par " + block + "\\pard\\par }}";
    };
    check({
        {"a cell in front of the word ends in a tab, one behind it in a mark",
         set(R"(\trowd\clcbpat2\cellx3000\cellx6000 \pard\intbl\cf1 Example\cell DISCLAIMER\cell\row)"),
         signature,
         expected(R"(\pard{\plain\f0\fs24\cf0 \cbpat2 \cf1 Example\tab DISCLAIMER\par)")},
        {"a row defined in the block: its words left out, its cell's background taken",
         set(R"(\trowd\clcbpat1\cellx3000\pard\intbl DISCLAIMER\cell\row)"
             R"(\trowd\clcbpat2\cellx3000\pard\intbl More\cell\row)"),
         signature,
         expected(R"(\pard{\plain\f0\fs24\cf0 \cbpat1 DISCLAIMER\par\pard\cbpat2 More\par)")},
    });
}

TEST_F(RtfStyles, WhatTheBlockCannotCarryIsNamedInAWarning) {
    // Gives each set a file name of its own. All the files are written while the array of cases is
    // built, before the first is read, so under one name only the last content would be left.
    int sets = 0;
    const auto set = [&](const std::string& tables, const std::string& words) {
        return write_temp(dir, "set" + std::to_string(++sets) + ".rtf", set_rtf(words, tables));
    };
    // Each case is a path and the middle of the warning. The entry "DISCLAIMER Sans" would bring
    // the word into the signature's font table, ahead of the block, and the removal starts from
    // the first word it finds.
    const struct {
        std::string path;
        std::string what;
    } cases[] = {
        {set(kSetTables, "\\cs7"),
         "the style \\cs7 that its style sheet does not hold, left as it is"},
        {set(R"({\fonttbl{\f0\fnil DISCLAIMER Sans;}})", "\\f0"),
         "the font entry {\\f0\\fnil DISCLAIMER Sans;}, which a signature's font table cannot "
         "take; its font words stay"},
        {set(kSetTables, "\\nestcell"),
         "a table inside a table, whose cells are taken as paragraphs"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a warning from an earlier set cannot satisfy this
        // check.
        test::LogCapture log;
        grab_disclaimer_rtf(test::load_disclaimer_file(c.path));
        EXPECT_TRUE(log.contains(Level::Warning,
                                 "The RTF disclaimer at " + c.path + " holds " + c.what + "."))
            << c.what;
    }
    test::LogCapture log;
    grab_disclaimer_rtf(test::load_disclaimer_file(kFixtures + "set_word_par_close.rtf"));
    // A set with nothing to report must log no entry at any level, not merely no warning.
    EXPECT_TRUE(log.entries().empty());
}

class RtfCorpus : public ::testing::Test {
  protected:
    ScratchFolder dir{"corpus"};
};

// The text without its first font and colour tables, and those tables without their closing
// braces ("" for one it lacks).
struct Split {
    std::string rest;
    std::string fonts;
    std::string colours;
};

// Cuts the first group that begins with `opening` out of `text` and returns it without its closing
// brace: "{\fonttbl{\f0 A;}}x" gives "{\fonttbl{\f0 A;}" and leaves "x". Without such a group
// `text` stays unchanged; with one that is never closed, everything from its start is taken.
std::string take_group(std::string& text, const std::string& opening) {
    const std::size_t open = text.find(opening);
    if (open == std::string::npos) return "";
    std::size_t i = open;
    for (int depth = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && --depth == 0) {
            // Leaves i on the closing brace. The count begins at the group's own opening brace, so
            // it is back at 0 only at the brace that matches.
            break;
        }
    }
    // Without the closing brace the table of a signature is a prefix of the same table with
    // entries appended, which is what the corpus test compares.
    const std::string group = text.substr(open, i - open);
    text.erase(open, i + 1 - open);
    return group;
}

Split split_tables(std::string text) {
    Split out;
    out.fonts = take_group(text, "{\\fonttbl");
    out.colours = take_group(text, "{\\colortbl");
    out.rest = std::move(text);
    return out;
}

// Runs each signature with each set, each pair starting from the signature's original bytes.
TEST_F(RtfCorpus, SecondApplicationGivesTheSameBytes) {
    const char* signatures[] = {"sig_word.rtf", "sig_word_final_newline.rtf", "sig_wordpad.rtf",
                                "sig_libreoffice.rtf"};
    for (const char* disclaimer :
         {"disclaimer_plain.rtf", "disclaimer_word.rtf", "set_word_par_close.rtf",
          "set_libreoffice_cell.rtf", "set_styles.rtf", "set_info_title.rtf", "set_dark.rtf"}) {
        for (const char* name : signatures) {
            const fs::path file = dir / name;
            const std::string original = read_bytes(kFixtures + name);
            write_bytes(file, original);
            test::apply_disclaimer(test::kRtfRules, file, kFixtures + disclaimer);
            const std::string once = read_bytes(file);
            test::apply_disclaimer(test::kRtfRules, file, kFixtures + disclaimer);
            EXPECT_EQ(read_bytes(file), once) << name << " with " << disclaimer;
            // Cut out again, the disclaimer leaves the signature as it was but for the
            // entries appended to its tables.
            const Lines cut = test::kRtfRules.remove(decode_document(once, name).lines);
            const Split before = split_tables(original);
            const Split after = split_tables(encode_document(cut, TextEncoding::CodePage));
            EXPECT_EQ(after.rest, before.rest) << name << " with " << disclaimer;
            // rfind at position 0 asks whether the text begins with the old table. The old entries
            // must stay first and unchanged, since the signature's own font and colour words refer
            // to them by number.
            EXPECT_EQ(after.fonts.rfind(before.fonts, 0), 0u) << name << " with " << disclaimer;
            // A signature without a colour table has no beginning to compare. A table added by the
            // update is then cut out by split_tables, so the check of `rest` still holds.
            if (!before.colours.empty()) {
                EXPECT_EQ(after.colours.rfind(before.colours, 0), 0u)
                    << name << " with " << disclaimer;
            }
        }
    }
}

// Checks the edges of the block on a set as Word writes it. Unlike in the worked example, no brace
// is put in behind the mark: \rtlch follows it directly.
TEST_F(RtfCorpus, WordDisclaimerRunsFromTheMarkBeforeTheWordToTheBraceAfterTheLast) {
    const Lines block =
        grab_disclaimer_rtf(test::load_disclaimer_file(kFixtures + "disclaimer_word.rtf")).lines;
    const std::string text = test::u8(join_lines(block));
    // \pararsid of the disclaimer's own paragraph is the last "\par" in front of the word.
    EXPECT_EQ(text.rfind("\\pararsid9044345 \\rtlch", 0), 0u) << text;
    EXPECT_NE(text.find("\\b\\insrsid9044345 DISCLAIMER:}"), std::string::npos) << text;
    // The 7 is the length of "\n\par }", so the block must end at the brace with nothing behind
    // it.
    EXPECT_EQ(text.substr(text.size() - 7), "\n\\par }") << text;
    EXPECT_EQ(text.find("themedata"), std::string::npos);
    EXPECT_EQ(text.find("Company notes"), std::string::npos);
}

// One signature gets the Word disclaimer and then the plain one, the other only the plain one.
// Since a removal leaves appended table entries in place, equal bytes also mean that the first
// disclaimer left no entries that the second alone would not have brought.
TEST_F(RtfCorpus, NewDisclaimerReplacesTheOldOne) {
    const fs::path file = dir / "sig.rtf";
    write_bytes(file, read_bytes(kFixtures + "sig_word.rtf"));
    test::apply_disclaimer(test::kRtfRules, file, kFixtures + "disclaimer_word.rtf");
    test::apply_disclaimer(test::kRtfRules, file, kFixtures + "disclaimer_plain.rtf");
    const fs::path fresh = dir / "fresh.rtf";
    write_bytes(fresh, read_bytes(kFixtures + "sig_word.rtf"));
    test::apply_disclaimer(test::kRtfRules, fresh, kFixtures + "disclaimer_plain.rtf");
    EXPECT_EQ(read_bytes(file), read_bytes(fresh));
}

}  // namespace
}  // namespace brimlox
