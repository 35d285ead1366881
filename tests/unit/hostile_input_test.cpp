// Inputs the fuzz targets found that broke the rules, kept as regressions: each made one
// application of a disclaimer produce a file that the next run could not settle.
#include <gtest/gtest.h>

#include "document_codecs.hpp"
#include "documents.hpp"
#include "lines_support.hpp"
#include "platform.hpp"
#include "rules.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using test::failure_message;
using test::lines;

// The update of a rendition as a run makes it, from text to text.
std::u32string update_htm(const std::u32string& text, const Lines& disclaimer) {
    const std::string bytes = update_rendition(
        Format::Htm, encode_document(split_lines(text), TextEncoding::Utf8WithMark), disclaimer,
        "signature.htm");
    return join_lines(decode_document(bytes, "signature.htm").lines);
}

// Cutting a marker that stands inside a comment lets the comment run on past the old body
// end tag, so a later one becomes the last. Its line in the joined text is not its index
// in the list of pieces that the removal leaves; taken as one, it put the disclaimer in the
// middle of a tag ("</b<!-- DISCLAIMER -->...ody>").
TEST(HostileInputTest, HtmInsertionAfterARemovalLandsInFrontOfAWholeEndTag) {
    const Lines disclaimer = lines({"<!-- DISCLAIMER -->", "<p>new</p>"});
    const std::u32string signature = U"<!--<!-- DISCLAIMER --></body><style\n--></body>";
    const std::u32string once = update_htm(signature, disclaimer);
    EXPECT_EQ(once, U"<!--</body><style\n--><!-- DISCLAIMER --><p>new</p></body>");
    EXPECT_EQ(update_htm(once, disclaimer), once);
}

// A last paragraph without a paragraph mark of its own, with a group in front of the word:
// the brace after the last "\par" closes that group, so the block up to it does not hold
// the word. No later run could find such a block, and each run would add one more.
TEST(HostileInputTest, RtfDisclaimerWhoseWordStandsBehindItsBlockIsRefused) {
    test::ScratchFolder dir("hostile-rtf");
    const std::string path = platform::path_to_utf8(dir / "set.rtf");
    test::write_bytes(path, "{\\rtf1 Intro\\par {\\b Company} DISCLAIMER: internal}");
    EXPECT_EQ(failure_message([&] { grab_disclaimer_rtf(test::load_disclaimer_file(path)); }),
              "_get_multi_line_index failed. Failed to get Disclaimer tag in rtf file at " + path +
                  " in front of the closing bracket after the last par");
}

// A signature whose font table stands behind its last paragraph mark, its closing brace the
// first after the mark: the block goes in front of that brace, inside the table. An entry
// appended there would be the first brace after the mark the next time, and the block would go
// into it; each run would move it. The table stays as it is, and the words of a font it lacks
// keep their number.
TEST(HostileInputTest, RtfTableBetweenTheLastMarkAndTheInsertionBraceDoesNotGrow) {
    test::ScratchFolder dir("hostile-rtf");
    const std::string path = platform::path_to_utf8(dir / "set.rtf");
    test::write_bytes(path,
                      "{\\rtf1{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Times;}} Intro\\par "
                      "{\\f1 DISCLAIMER}\\par }}");
    const Disclaimer disclaimer = grab_disclaimer_rtf(test::load_disclaimer_file(path));
    const std::string signature = "{\\rtf1 Anna\\par{\\fonttbl\\f4\\fnil Arial;}}";
    const std::string once = update_rendition(Format::Rtf, signature, disclaimer, "s.rtf");
    EXPECT_EQ(once,
              "{\\rtf1 Anna\\par{\\fonttbl\\f4\\fnil Arial;\\par {\\plain\\f4\\fs24\\cf0 {\\f1 "
              "DISCLAIMER}\\par }}}");
    EXPECT_EQ(update_rendition(Format::Rtf, once, disclaimer, "s.rtf"), once);
}

// An empty rendition file: plain text takes the disclaimer as its whole text, the other
// formats have nowhere to put it and fail as their insertion does.
TEST(HostileInputTest, ZeroByteRenditions) {
    const Lines disclaimer = lines({"\n", "DISCLAIMER: x\n"});
    EXPECT_EQ(update_rendition(Format::Txt, "", disclaimer, "s.txt"), "\r\nDISCLAIMER: x\r\n");
    const std::pair<Format, std::string> failing[] = {
        {Format::Htm,
         "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in htm lines "
         "when inserting disclaimer."},
        {Format::Rtf,
         "_get_multi_line_index failed. Failed to get last par in rtf lines when inserting "
         "disclaimer."},
    };
    for (const auto& c : failing) {
        EXPECT_EQ(failure_message([&] { update_rendition(c.first, "", disclaimer, "s"); }),
                  c.second);
    }
}

}  // namespace
}  // namespace brimlox
