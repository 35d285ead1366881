#include "rules_htm.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "document_codecs.hpp"
#include "errors.hpp"
#include "lines_support.hpp"
#include "logger.hpp"
#include "rules_support.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using test::failure_message;
using test::u32;
const auto lines_of = test::lines;

// The look a set without styles gives its body and each element in it, as the disclaimer
// states it: the browser's defaults.
const std::string kDefaultLook =
    "color:#000000;font-family:\"Times New Roman\";font-size:16px;font-weight:normal;"
    "font-style:normal;line-height:normal;text-decoration:none";
const std::string kWrapper = "<div style='" + kDefaultLook + "'>";
const std::string kP = "<p style='" + kDefaultLook + ";background-color:transparent'>";

// What the run does to a rendition it has read: the old disclaimer out when the text holds
// the disclaimer word, the new one in. Returns the text that would be written.
std::u32string update(const std::u32string& signature_text, const Lines& disclaimer) {
    Lines signature = split_lines(signature_text);
    if (contains_disclaimer(signature)) signature = test::kHtmRules.remove(signature);
    return join_lines(test::kHtmRules.insert(signature, disclaimer));
}

TEST(RulesHtmTest, WorkedExampleFromExtractionToTheSecondRun) {
    const Lines disclaimer = extract_disclaimer_htm(
        lines_of({"<html><body lang=EN>\n", "<p>DISCLAIMER: internal</p>\n", "</body></html>\n"}),
        "set.htm");
    EXPECT_EQ(disclaimer, lines_of({"<!-- DISCLAIMER -->", kWrapper + "\n",
                                    kP + "DISCLAIMER: internal</p>\n", "</div>"}));

    const Lines signature =
        lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "</body>\n", "</html>\n"});
    const Lines first = test::kHtmRules.insert(signature, disclaimer);
    EXPECT_EQ(first, lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "", "<!-- DISCLAIMER -->",
                               kWrapper + "\n", kP + "DISCLAIMER: internal</p>\n", "</div>",
                               "</body>\n", "</html>\n"}));

    const Lines reread = split_lines(join_lines(first));
    EXPECT_EQ(
        reread,
        lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "<!-- DISCLAIMER -->" + kWrapper + "\n",
                  kP + "DISCLAIMER: internal</p>\n", "</div></body>\n", "</html>\n"}));
    const Lines removed = test::kHtmRules.remove(reread);
    EXPECT_EQ(removed,
              lines_of({"<html>\n", "<body>\n", "<p>Anna</p>\n", "", "</body>\n", "</html>\n"}));
    EXPECT_EQ(join_lines(test::kHtmRules.insert(removed, disclaimer)), join_lines(first));
}

TEST(RulesHtmTest, ExtractionKeepsWhatSharesALineWithTheBodyTags) {
    const Lines disclaimer = extract_disclaimer_htm(
        lines_of({"<html><body><p>a</p>\n", "<p>b</p></body></html>"}), "set.htm");
    EXPECT_EQ(disclaimer,
              lines_of({"<!-- DISCLAIMER -->", kWrapper + kP + "a</p>\n", kP + "b</p></div>"}));
}

TEST(RulesHtmTest, ExtractedDisclaimerCarriesNonAsciiAsCharacterReferences) {
    const Lines disclaimer = extract_disclaimer_htm(
        {U"<body lang=DE>Hauptstra\u00DFe 1 \u2013 \u20AC5 \U0001F600\n", U"</body>"}, "set.htm");
    EXPECT_EQ(disclaimer,
              lines_of({"<!-- DISCLAIMER -->",
                        kWrapper + "Hauptstra&#223;e 1 &#8211; &#8364;5 &#128512;\n", "</div>"}));
}

TEST(RulesHtmTest, MarkerInTheMiddleOfALineKeepsTheTextInFrontOfIt) {
    const Lines signature =
        lines_of({"<html><body>\n", "<p>Anna</p><!-- DISCLAIMER --><p>old DISCLAIMER</p>\n",
                  "<p>more old</p></body></html>\n"});
    const Lines removed = test::kHtmRules.remove(signature);
    EXPECT_EQ(removed, lines_of({"<html><body>\n", "<p>Anna</p>", "</body></html>\n"}));
    const Lines disclaimer = lines_of({"<!-- DISCLAIMER -->", "<p>new</p>"});
    EXPECT_EQ(join_lines(test::kHtmRules.insert(removed, disclaimer)),
              U"<html><body>\n<p>Anna</p><!-- DISCLAIMER --><p>new</p></body></html>\n");

    const std::u32string once = update(join_lines(signature), disclaimer);
    EXPECT_EQ(update(once, disclaimer), once);
}

// Only a body tag behind the real one could move the disclaimer; here such look-alikes stand
// in style, script and conditional comments behind both body tags.
TEST(RulesHtmTest, BodyTagsInConditionalCommentsStyleAndScriptDoNotMoveTheDisclaimer) {
    const Lines disclaimer = extract_disclaimer_htm(
        lines_of({"<html><body lang=EN>\n", "<style>p.d:before {content:\"<body>\"}</style>\n",
                  "<!--[if mso]><body><![endif]--><p>DISCLAIMER</p>\n", "</body>\n",
                  "<!--[if mso]></body><![endif]--></html>\n"}),
        "set.htm");
    EXPECT_EQ(disclaimer,
              lines_of({"<!-- DISCLAIMER -->", kWrapper + "\n",
                        "<style>p.d:before {content:\"<body>\"}</style>\n",
                        "<!--[if mso]><body><![endif]-->" + kP + "DISCLAIMER</p>\n", "</div>"}));

    const std::string head =
        "<html><head><style><!-- p {x:y} </body> --></style></head>\n"
        "<body lang=EN-US><p>Anna<o:p></o:p></p>\n";
    const std::string tail =
        "</body>\n"
        "<!--[if !mso]><style>a:after {content:\"</body>\"}</style></body><![endif]-->\n"
        "<script>var s = \"</body>\";</script>\n"
        "</html>\n";
    const std::u32string once = update(u32(head + tail), disclaimer);
    EXPECT_EQ(once, u32(head) + join_lines(disclaimer) + u32(tail));
    EXPECT_EQ(update(once, disclaimer), once);
}

// The update of a signature that holds a disclaimer takes the body end tag's place from
// the removal's pass when the marker opened a construct there; wherever it stands, the
// result is what removing and then inserting gives.
TEST(RulesHtmTest, ReplacingGivesWhatRemovingThenInsertingGives) {
    const Lines disclaimer = lines_of({"<!-- DISCLAIMER -->", "<p>new</p>\n"});
    const std::vector<std::u32string> signatures = {
        // As a run leaves it: the marker opens a comment in the body.
        U"<html><body>\n<p>Anna</p>\n<!-- DISCLAIMER -->\n<p>old</p>\n</body>\n</html>\n",
        // A later body end tag in a comment, and one after the first.
        U"<body><p>a</p><!-- DISCLAIMER --><p>old</p></body><!-- </body> --></html>",
        U"<body><!-- DISCLAIMER --><p>old</p></body><p>x</p></body></html>",
        // The marker where the tokenizer never opens it: in an attribute value, in a style
        // block, in a comment that begins before it.
        U"<body><p title='<!-- DISCLAIMER -->'>a</p></body>\n</html>",
        U"<body><style><!-- DISCLAIMER --></style><p>a</p></body></html>",
        U"<body><!-- x <!-- DISCLAIMER --> --><p>a</p></body>",
        // Characters of several bytes in front of the marker, and the marker's line shared.
        U"<body><p>M\u00FCller \U0001F600</p><!-- DISCLAIMER --><p>old \u00DF</p></body>",
    };
    for (const std::u32string& text : signatures) {
        const auto replaced =
            test::outcome([&] { return replace_disclaimer_htm(split_lines(text), disclaimer); });
        const auto two_steps = test::outcome([&] {
            return test::kHtmRules.insert(test::kHtmRules.remove(split_lines(text)), disclaimer);
        });
        EXPECT_EQ(replaced, two_steps) << test::u8(text);
    }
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
             extract_disclaimer_htm(lines_of({"<html>\n", "</body></html>"}), "C:\\d\\set.htm");
         },
         "_get_multiline_index_for_body_tag failed for body tag start. Failed to get body opening "
         "tag in disclaimer htm file at C:\\d\\set.htm"},
        {"disclaimer file without either: the start is reported",
         [] { extract_disclaimer_htm(lines_of({"<p>DISCLAIMER</p>"}), "C:\\d\\set.htm"); },
         "_get_multiline_index_for_body_tag failed for body tag start. Failed to get body opening "
         "tag in disclaimer htm file at C:\\d\\set.htm"},
        {"disclaimer file without body end tag",
         [] {
             extract_disclaimer_htm(lines_of({"<body>\n", "<p>D</p>\n"}), "C:\\d\\set.htm");
         },
         "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in disclaimer "
         "htm file at C:\\d\\set.htm"},
        {"disclaimer file with its end tag in front of its start tag",
         [] {
             extract_disclaimer_htm(lines_of({"</body>\n", "<body>D\n"}), "set.htm");
         },
         "Start position (1, 6) lies after end position (0, 0)"},
        {"signature with the disclaimer word but no marker",
         [] {
             test::kHtmRules.remove(
                 lines_of({"<body>\n", "<p>DISCLAIMER: ours, typed by hand</p>\n", "</body>\n"}));
         },
         "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present "
         "(htm)."},
        {"signature with a marker but no body end tag",
         [] {
             test::kHtmRules.remove(lines_of({"<body>\n", "<!-- DISCLAIMER -->x\n"}));
         },
         "_get_multiline_index_for_body_tag failed. Failed to get Disclaimer end in htm lines."},
        {"signature with the marker behind the body end tag",
         [] {
             test::kHtmRules.remove(
                 lines_of({"<body>\n", "</body>\n", "<!-- DISCLAIMER -->\n", "</html>\n"}));
         },
         "Start position (2, 0) lies after end position (1, 0)"},
        {"inserting into a signature without body end tag",
         [&disclaimer] {
             test::kHtmRules.insert(lines_of({"<html><body>\n", "<p>Anna</p>\n"}), disclaimer);
         },
         "_get_multiline_index_for_body_tag failed. Failed to get body closing tag in htm lines "
         "when inserting disclaimer."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_message(c.call), c.message) << c.what;
}

// What the set's look is not worked out with is named in a warning with the set's file, once
// per run (at the grab); a set the tool reads whole gives none.
TEST(RulesHtmTest, WhatTheSetHoldsThatCannotBeCarriedIsAWarningNamingTheFile) {
    test::LogCapture log;
    extract_disclaimer_htm(
        lines_of({"<html><head><style>p + p {color:red} @media (max-width: 600px) {p {color:blue}}",
                  "</style></head><body><p>DISCLAIMER</p><p>b</p></body></html>"}),
        "C:\\d\\set.htm");
    extract_disclaimer_htm(
        lines_of({"<html><head><style>div p, a:visited {color:red}</style></head>",
                  "<body text=#666666><div><p>DISCLAIMER</p></div></body></html>"}),
        "C:\\d\\other.htm");
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries()) {
        if (entry.level == Level::Warning)
            warnings.push_back(entry.function + ": " + entry.message);
    }
    const std::string tail =
        ", which the disclaimer cannot take into signatures: there it may look otherwise than "
        "in the set.";
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "extract_disclaimer_htm: The disclaimer set's file C:\\d\\set.htm holds the "
                  "selector 'p + p' (the sibling combinator '+')" +
                      tail,
                  "extract_disclaimer_htm: The disclaimer set's file C:\\d\\set.htm holds the "
                  "at-rule @media (max-width: 600px)" +
                      tail}));
}

// Renditions as Word, Outlook and other tools leave them: code page, UTF-16 with mark,
// CRLF, LF and lone CR, a body start tag over two lines, conditional comments, VML, and
// a style block whose comment holds "</body>".
const char* const kSignatures[] = {
    "word_signature.htm",
    "word_signature_utf16le.htm",
    "compact_signature.htm",
    "signature_with_old_disclaimer.htm",
};
const char* const kDisclaimers[] = {"disclaimer_word_utf8.htm", "disclaimer_plain.htm"};

std::string fixture(const std::string& name) { return "fixtures/htm/" + name; }

// The last "</body>" in any case: in these files the body end tag, whatever their
// comments and style blocks hold before it.
std::size_t last_body_end_tag(const std::u32string& text) {
    std::u32string lower = text;
    for (char32_t& c : lower) c = (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return lower.rfind(U"</body>");
}

TEST(RulesHtmCorpusTest, UpdatingTwiceWritesTheSameBytesAsUpdatingOnce) {
    test::ScratchFolder dir("rules_htm_corpus");
    for (const char* disclaimer_name : kDisclaimers) {
        const Lines disclaimer =
            grab_disclaimer_htm(test::load_disclaimer_file(fixture(disclaimer_name)));
        for (const char* signature_name : kSignatures) {
            SCOPED_TRACE(std::string(signature_name) + " with " + disclaimer_name);
            const std::u32string original =
                join_lines(test::read_document(fixture(signature_name)).lines);
            const auto path = dir / signature_name;
            test::write_bytes(path, test::read_bytes(fixture(signature_name)));

            test::apply_disclaimer(test::kHtmRules, path, fixture(disclaimer_name));
            const std::string once = test::read_bytes(path);
            test::apply_disclaimer(test::kHtmRules, path, fixture(disclaimer_name));
            EXPECT_EQ(test::read_bytes(path), once);

            // The signature's own text is untouched around the disclaimer, which stands
            // right in front of the body end tag (in place of an earlier run's).
            std::size_t cut = original.find(kHtmDisclaimerMarker);
            if (cut == std::u32string::npos) cut = last_body_end_tag(original);
            const std::u32string expected = original.substr(0, cut) + join_lines(disclaimer) +
                                            original.substr(last_body_end_tag(original));
            EXPECT_EQ(join_lines(test::read_document(platform::path_to_utf8(path)).lines),
                      expected);
        }
    }
}

// The set's paragraph style goes into the paragraph with the rest of its look, and what its
// body passes on onto a div right behind the marker.
TEST(RulesHtmCorpusTest, GrabbedDisclaimerIsTheStyledBodyOfAUtf8FileInCharacterReferences) {
    const Lines disclaimer =
        grab_disclaimer_htm(test::load_disclaimer_file(fixture("disclaimer_word_utf8.htm")));
    ASSERT_FALSE(disclaimer.empty());
    EXPECT_EQ(disclaimer.front(), kHtmDisclaimerMarker);
    EXPECT_EQ(join_lines(disclaimer),
              test::u32("<!-- DISCLAIMER --><div style='word-wrap:break-word;" + kDefaultLook +
                        "'>\n"
                        "<!--[if gte mso 9]><xml><o:shapedefaults v:ext=\"edit\" "
                        "spidmax=\"1026\"/></xml><![endif]-->\n"
                        "<p class=Disclaimer style='color:gray;font-family:\"Times New Roman\";"
                        "font-size:7.5pt;font-weight:normal;font-style:normal;line-height:normal;"
                        "text-decoration:none;background-color:transparent'>DISCLAIMER: Diese "
                        "E-Mail ist vertraulich. M&#252;ller &amp; S&#246;hne GmbH &#8211; "
                        "Hauptstra&#223;e 1, 80331 M&#252;nchen.<o:p></o:p></p>\n</div>"));
}

}  // namespace
}  // namespace brimlox
