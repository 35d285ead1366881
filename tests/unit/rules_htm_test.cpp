#include "rules_htm.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using test::u32;

Lines lines_of(const std::vector<std::string>& entries) {
    Lines lines;
    for (const auto& entry : entries) lines.push_back(u32(entry));
    return lines;
}

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& f) {
        return f.what();
    }
    return "(no failure)";
}

// What the run does to a rendition it has read: the old disclaimer out when the text holds
// the disclaimer word, the new one in. Returns the text that would be written.
std::u32string update(const std::u32string& signature_text, const Lines& disclaimer) {
    Lines signature = split_lines(signature_text);
    if (_is_contain_disclaimer(signature)) signature = _remove_old_disclaimer_htm(signature);
    return join_lines(_insert_new_disclaimer_htm(signature, disclaimer));
}

TEST(RulesHtmTest, WorkedExampleFromExtractionToTheSecondRun) {
    const Lines disclaimer = _extract_disclaimer_htm(
        lines_of({"<html><body lang=EN>\n", "<p>DISCLAIMER: internal</p>\n", "</body></html>\n"}),
        "set.htm");
    EXPECT_EQ(disclaimer,
              lines_of({"<!-- DISCLAIMER -->", "\n", "<p>DISCLAIMER: internal</p>\n", ""}));

    const Lines signature =
        lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "</body>\n", "</html>\n"});
    const Lines first = _insert_new_disclaimer_htm(signature, disclaimer);
    EXPECT_EQ(first,
              lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "", "<!-- DISCLAIMER -->", "\n",
                        "<p>DISCLAIMER: internal</p>\n", "", "</body>\n", "</html>\n"}));

    const Lines reread = split_lines(join_lines(first));
    EXPECT_EQ(reread, lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "<!-- DISCLAIMER -->\n",
                                "<p>DISCLAIMER: internal</p>\n", "</body>\n", "</html>\n"}));
    const Lines removed = _remove_old_disclaimer_htm(reread);
    EXPECT_EQ(removed,
              lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "", "</body>\n", "</html>\n"}));
    EXPECT_EQ(join_lines(_insert_new_disclaimer_htm(removed, disclaimer)), join_lines(first));
}

TEST(RulesHtmTest, ExtractionKeepsWhatSharesALineWithTheBodyTags) {
    const Lines disclaimer = _extract_disclaimer_htm(
        lines_of({"<html><body><p>a</p>\n", "<p>b</p></body></html>"}), "set.htm");
    EXPECT_EQ(disclaimer, lines_of({"<!-- DISCLAIMER -->", "<p>a</p>\n", "<p>b</p>"}));
}

TEST(RulesHtmTest, ExtractedDisclaimerCarriesNonAsciiAsCharacterReferences) {
    const Lines disclaimer = _extract_disclaimer_htm(
        {U"<body lang=DE>Hauptstra\u00DFe 1 \u2013 \u20AC5 \U0001F600\n", U"</body>"}, "set.htm");
    EXPECT_EQ(disclaimer, lines_of({"<!-- DISCLAIMER -->",
                                    "Hauptstra&#223;e 1 &#8211; &#8364;5 &#128512;\n", ""}));
}

TEST(RulesHtmTest, MarkerInTheMiddleOfALineKeepsTheTextInFrontOfIt) {
    const Lines signature =
        lines_of({"<html><body>\n", "<p>Anna</p><!-- DISCLAIMER --><p>old DISCLAIMER</p>\n",
                  "<p>more old</p></body></html>\n"});
    const Lines removed = _remove_old_disclaimer_htm(signature);
    EXPECT_EQ(removed, lines_of({"<html><body>\n", "<p>Anna</p>", "</body></html>\n"}));
    const Lines disclaimer = lines_of({"<!-- DISCLAIMER -->", "<p>new</p>"});
    EXPECT_EQ(join_lines(_insert_new_disclaimer_htm(removed, disclaimer)),
              U"<html><body>\n<p>Anna</p><!-- DISCLAIMER --><p>new</p></body></html>\n");

    const std::u32string once = update(join_lines(signature), disclaimer);
    EXPECT_EQ(update(once, disclaimer), once);
}

TEST(RulesHtmTest, TagsInConditionalCommentsAndStyleDoNotMoveTheDisclaimer) {
    const std::u32string signature =
        u32("<html><head><style><!-- p {x:y} </body> --></style>\n"
            "<!--[if gte mso 9]><xml><o:shapedefaults/></xml></body><![endif]--></head>\n"
            "<body lang=EN-US><p>Anna<o:p></o:p></p>\n"
            "<!--[if !mso]></body><![endif]-->\n"
            "</body>\n"
            "</html>\n");
    const Lines disclaimer = lines_of({"<!-- DISCLAIMER -->", "<p>D</p>\n"});
    const std::u32string once = update(signature, disclaimer);
    EXPECT_EQ(
        once.substr(once.find(U"<!--[if !mso]>")),
        U"<!--[if !mso]></body><![endif]-->\n<!-- DISCLAIMER --><p>D</p>\n</body>\n</html>\n");
    EXPECT_EQ(update(once, disclaimer), once);
}

TEST(RulesHtmTest, EveryFailureNamesWhatIsMissing) {
    const Lines disclaimer = lines_of({"<!-- DISCLAIMER -->", "<p>D</p>"});
    const struct {
        const char* what;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"disclaimer file without body start tag",
         [] {
             _extract_disclaimer_htm(lines_of({"<html>\n", "</body></html>"}), "C:\\d\\set.htm");
         },
         "_get_multiline_index_for_body_tag failed for body tag start. Failed to get body opening "
         "tag in disclaimer htm file at C:\\d\\set.htm"},
        {"disclaimer file without either: the start is reported",
         [] { _extract_disclaimer_htm(lines_of({"<p>DISCLAIMER</p>"}), "C:\\d\\set.htm"); },
         "_get_multiline_index_for_body_tag failed for body tag start. Failed to get body opening "
         "tag in disclaimer htm file at C:\\d\\set.htm"},
        {"disclaimer file without body end tag",
         [] {
             _extract_disclaimer_htm(lines_of({"<body>\n", "<p>D</p>\n"}), "C:\\d\\set.htm");
         },
         "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in disclaimer "
         "htm file at C:\\d\\set.htm"},
        {"disclaimer file with its end tag in front of its start tag",
         [] {
             _extract_disclaimer_htm(lines_of({"</body>\n", "<body>D\n"}), "set.htm");
         },
         "Start position (1, 6) lies after end position (0, 0)"},
        {"signature with the disclaimer word but no marker",
         [] {
             _remove_old_disclaimer_htm(
                 lines_of({"<body>\n", "<p>DISCLAIMER: ours, typed by hand</p>\n", "</body>\n"}));
         },
         "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present "
         "(htm)."},
        {"signature with a marker but no body end tag",
         [] {
             _remove_old_disclaimer_htm(lines_of({"<body>\n", "<!-- DISCLAIMER -->x\n"}));
         },
         "_get_multiline_index_for_body_tag failed. Failed to get Disclaimer end in htm lines."},
        {"signature with the marker behind the body end tag",
         [] {
             _remove_old_disclaimer_htm(
                 lines_of({"<body>\n", "</body>\n", "<!-- DISCLAIMER -->\n", "</html>\n"}));
         },
         "Start position (2, 0) lies after end position (1, 0)"},
        {"inserting into a signature without body end tag",
         [&disclaimer] {
             _insert_new_disclaimer_htm(lines_of({"<html><body>\n", "<p>Anna</p>\n"}), disclaimer);
         },
         "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in htm lines "
         "when inserting disclaimer."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(c.call), c.message) << c.what;
}

}  // namespace
}  // namespace brimlox
