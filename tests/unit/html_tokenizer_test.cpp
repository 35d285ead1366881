/*
 * Turns the tokenizer's start-tag and end-tag callbacks into short text lines and compares these
 * with expected lists. Tables of cases run through `check`, which tokenizes each text twice, by
 * `feed` and by `feed_utf8`, and wants the same list both times. Lines count from 1 and columns
 * from 0, in characters. Each run has a fresh recorder, so no tokenizer state passes from one case
 * to the next. The last test cuts a real signature at every place and compares with the uncut run.
 */
#include "html_tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document_codecs.hpp"
#include "html_body_finder.hpp"
#include "lines_support.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using test::u32;
using test::u8;

// Writes every report as one line: "start body 3:0-4:10" (tag's '<', then just past its
// '>'), "end body 6:0".
class Recorder : public HtmlTokenizer {
  public:
    std::vector<std::string> events;

  protected:
    // The name is a view, so it is copied into a string before it is encoded. A lone "<p>" gives
    // "start p 1:0-1:3": the end column is one past the '>'.
    void handle_starttag(std::u32string_view name, TextPoint at, TextPoint end) override {
        events.push_back("start " + u8(std::u32string(name)) + " " + point(at) + "-" + point(end));
    }
    // Only the '<' of an end tag is reported. Where the tag stops shows only in the position of
    // the next one, which is why some cases put a "<p>" behind it.
    void handle_endtag(std::u32string_view name, TextPoint at) override {
        events.push_back("end " + u8(std::u32string(name)) + " " + point(at));
    }

  private:
    static std::string point(TextPoint p) {
        return std::to_string(p.line) + ":" + std::to_string(p.column);
    }
};

// No call marks the end of the input after `feed`, so a construct still open there stays out of
// the list.
std::vector<std::string> tokenize(const std::string& html) {
    Recorder recorder;
    recorder.feed(u32(html));
    return recorder.events;
}

// The same text given as UTF-8 bytes.
std::vector<std::string> tokenize_skeleton(std::u32string_view text) {
    Recorder recorder;
    recorder.feed_utf8(u8(std::u32string(text)));
    return recorder.events;
}

struct Case {
    const char* what;
    const char* html;
    std::vector<std::string> events;
};

// Each case holds for the text and for its skeleton alike.
void check(const std::vector<Case>& cases) {
    // EXPECT, not ASSERT: a failing case is reported by its `what` and the remaining cases still
    // run.
    for (const Case& c : cases) {
        EXPECT_EQ(tokenize(c.html), c.events) << c.what;
        EXPECT_EQ(tokenize_skeleton(u32(c.html)), c.events) << c.what << " (skeleton)";
    }
}

// Kept out of `check` because the two feeds differ here: `feed` keeps the characters of the name,
// `feed_utf8` gives one U+FFFD for each. It is one per character, not per byte, so positions
// agree: "<pß>" takes columns 0 to 3, the euro sign column 4, and the end tag starts at 5 in both
// runs.
TEST(HtmlTokenizerTest, SkeletonReportsNonAsciiNameCharactersAsReplacements) {
    Recorder recorder;
    recorder.feed(u32("<p\xC3\x9F>\xE2\x82\xAC</X\xE2\x82\xAC>"));
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start p\xC3\x9F 1:0-1:4", "end x\xE2\x82\xAC 1:5"}));
    EXPECT_EQ(tokenize_skeleton(u32("<p\xC3\x9F>\xE2\x82\xAC</X\xE2\x82\xAC>")),
              (std::vector<std::string>{"start p\xEF\xBF\xBD 1:0-1:4", "end x\xEF\xBF\xBD 1:5"}));
}

// In the column case the three characters before "<p>" take 9 bytes in UTF-8 and 4 units in
// UTF-16, yet the tag must start at column 3.
TEST(HtmlTokenizerTest, NamesInLowerCaseAtTheirOpeningBracket) {
    check({
        {"upper and mixed case",
         "<HTML>\n<Body>\n</BODY>",
         {"start html 1:0-1:6", "start body 2:0-2:6", "end body 3:0"}},
        {"columns count characters, not bytes or UTF-16 units",
         "\xC3\x9F\xE2\x82\xAC\xF0\x9F\x98\x80<p>",
         {"start p 1:3-1:6"}},
        {"Word's namespaced tags",
         "<o:p></o:p><st1:PersonName>x</st1:PersonName>",
         {"start o:p 1:0-1:5", "end o:p 1:5", "start st1:personname 1:11-1:27",
          "end st1:personname 1:28"}},
        {"VML, with a self-closing child",
         "<v:shape id=\"_x0000_i1025\" style='width:90pt;height:30pt'>\n"
         "<v:imagedata src=\"Anna_files/image001.png\" o:title=\"\"/>\n</v:shape>",
         {"start v:shape 1:0-1:58", "start v:imagedata 2:0-2:55", "end v:imagedata 2:0",
          "end v:shape 3:0"}},
        {"end tag with attributes ends at its own '>'",
         "</body class=\"a>b\"><p>",
         {"end body 1:0", "start p 1:19-1:22"}},
    });
}

// A quote shields '>' only where it opens the value, right after '='. In `<p a=b"c>` it comes
// later, so the '>' at column 8 ends the tag and the end point is 1:9.
TEST(HtmlTokenizerTest, AttributesOverSeveralLinesAndQuotedAngleBrackets) {
    check({
        {"Word's body tag over two lines",
         "<BODY lang=EN-US link=blue\nvlink=purple style='tab-interval:36.0pt'>\n<p>",
         {"start body 1:0-2:41", "start p 3:0-3:3"}},
        {"'>' inside quotes does not end the tag",
         "<body title=\"a > b\" data-x='>'>x",
         {"start body 1:0-1:31"}},
        {"a quoted value over lines", "<p title=\"one\ntwo>\nthree\">x", {"start p 1:0-3:7"}},
        {"'>' right after '=' ends the tag", "<p class=>x", {"start p 1:0-1:10"}},
        {"quote inside an unquoted value is part of it", "<p a=b\"c>x", {"start p 1:0-1:9"}},
    });
}

// The end event repeats the start tag's own '<' and follows the start event directly. In "<a
// href=x/>" the slash is part of the unquoted value, so no end event comes.
TEST(HtmlTokenizerTest, SelfClosingTagsReportStartAndEndAtTheSamePlace) {
    check({
        {"self-closing body", "<body/>", {"start body 1:0-1:7", "end body 1:0"}},
        {"with a space and attributes",
         "x\n<body lang=EN />",
         {"start body 2:0-2:16", "end body 2:0"}},
        {"a slash not right before '>' is not self-closing", "<body / >", {"start body 1:0-1:9"}},
        {"a slash in an unquoted value belongs to the value", "<a href=x/>", {"start a 1:0-1:11"}},
    });
}

// The short comments fix the columns: "<!-->" is complete after 5 characters and "<!--->" after 6,
// so the tags behind them start at 5 and at 8 + 6 = 14. A conditional written "<![if ...]>" hides
// only itself, while one opened by "<!--" hides all up to its "-->". A name must start with an
// ASCII letter: "<ß>" reports nothing, though "<pß>" is a tag.
TEST(HtmlTokenizerTest, CommentsDeclarationsAndInstructionsReportNothing) {
    check({
        {"comment holding tags", "<!-- <body> </body> --><p>", {"start p 1:23-1:26"}},
        {"comment over lines with dashes", "<!-- a -- b\n<body> -\n--><p>", {"start p 3:3-3:6"}},
        {"abrupt and empty comments",
         "<!--><p><!---><i><!----><b>",
         {"start p 1:5-1:8", "start i 1:14-1:17", "start b 1:24-1:27"}},
        {"'--!>' closes a comment", "<!-- <a> --!><p>", {"start p 1:13-1:16"}},
        {"downlevel-hidden conditional comment",
         "<!--[if gte mso 9]><xml>\n<o:OfficeDocumentSettings><o:AllowPNG/>"
         "</o:OfficeDocumentSettings>\n</xml><![endif]--><body>",
         {"start body 3:18-3:24"}},
        {"downlevel-revealed conditional sections leave their content",
         "<![if !supportLists]><span>1.</span><![endif]>",
         {"start span 1:21-1:27", "end span 1:29"}},
        {"revealed-to-non-mso comment pair",
         "<!--[if !mso]><!--><p><!--<![endif]-->",
         {"start p 1:19-1:22"}},
        {"doctype",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>",
         {"start html 2:0-2:6"}},
        {"CDATA section", "<![CDATA[ <body> ]]><p>", {"start p 1:20-1:23"}},
        {"processing instructions",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<?xml:namespace prefix = o ns = \"urn:schemas-microsoft-com:office:office\" /><p>",
         {"start p 2:76-2:79"}},
        {"'<' that opens nothing is text",
         "a < b <3 <> </ body> </> <\xC3\x9F><p>",
         {"start p 1:28-1:31"}},
    });
}

// After a script or style start tag, only the end tag of the same name is reported. "<script/>"
// therefore yields two end events: one at 1:0 for the slash, and one at 1:15 for the real
// "</script>", with the "<body>" between them skipped as raw text.
TEST(HtmlTokenizerTest, ScriptAndStyleContentIsRawText) {
    check({
        {"style with a comment and tags inside",
         "<style>\n<!--\np.MsoNormal {margin:0cm;}\n<body>\n-->\n</style><p>",
         {"start style 1:0-1:7", "end style 6:0", "start p 6:8-6:11"}},
        {"script with '</body>' in a string",
         "<script>var s = \"</body>\"; if (a<b) x();</script></body>",
         {"start script 1:0-1:8", "end script 1:40", "end body 1:49"}},
        {"end tag matched in any case, with space or attributes",
         "<STYLE>a</Style >b<script type=x>c</SCRIPT\n>",
         {"start style 1:0-1:7", "end style 1:8", "start script 1:18-1:33", "end script 1:34"}},
        {"a longer name is not the end tag",
         "<script>a</scriptx>b</script><p>",
         {"start script 1:0-1:8", "end script 1:20", "start p 1:29-1:32"}},
        {"a self-closing script still opens raw text",
         "<script/><body></script>",
         {"start script 1:0-1:9", "end script 1:0", "end script 1:15"}},
    });
}

// A tag is reported once its '>' has been read, so what is cut off leaves just the events before
// it. The unclosed style differs: its start tag is complete and reported, and the "<body>" after
// it is raw text.
TEST(HtmlTokenizerTest, ConstructsCutOffAtTheEndAreNotReported) {
    check({
        {"start tag", "<p>x<body lang=EN", {"start p 1:0-1:3"}},
        {"start tag over lines", "<p>x<body lang=EN\nlink=blue", {"start p 1:0-1:3"}},
        {"start tag name", "<p>x<bo", {"start p 1:0-1:3"}},
        {"open quote", "<p><body title=\"x>y</body>", {"start p 1:0-1:3"}},
        {"end tag", "<p>x</bo", {"start p 1:0-1:3"}},
        {"lone '<' and '</'", "<p><", {"start p 1:0-1:3"}},
        {"comment", "<p><!-- <body>", {"start p 1:0-1:3"}},
        {"declaration", "<p><!DOCTYPE", {"start p 1:0-1:3"}},
        {"instruction", "<p><?xml <body>", {"start p 1:0-1:3"}},
        {"style never closed", "<p><style><body>", {"start p 1:0-1:3", "start style 1:3-1:10"}},
    });
}

// Cut anywhere, a Word signature reports what the whole file reports up to the cut, and
// nothing of a construct the cut leaves open.
TEST(HtmlTokenizerTest, EveryPrefixOfAWordSignatureReportsAPrefixOfItsTags) {
    const std::u32string text =
        join_lines(test::read_document("fixtures/htm/word_signature.htm").lines);
    Recorder whole;
    whole.feed(text);
    // Guards the loop below: with few or no events, the prefix comparisons would pass without
    // showing much.
    ASSERT_GT(whole.events.size(), 50u);
    EXPECT_EQ(tokenize_skeleton(text), whole.events);
    // Both ends are included: the empty text at 0 and the whole text at `text.size()`.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Recorder part;
        part.feed(std::u32string_view(text).substr(0, cut));
        // The size check has to come first, because `std::equal` with three iterators reads as
        // many events from `whole` as `part` holds.
        ASSERT_LE(part.events.size(), whole.events.size()) << "cut at " << cut;
        ASSERT_TRUE(std::equal(part.events.begin(), part.events.end(), whole.events.begin()))
            << "cut at " << cut;
    }
}

}  // namespace
}  // namespace brimlox
