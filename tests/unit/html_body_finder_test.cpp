#include "html_body_finder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

using test::u32;

// Each string becomes exactly one entry, neither split at its newlines nor dropped when empty,
// because the tests depend on how the text is cut up.
Lines lines_of(const std::vector<std::string>& entries) {
    Lines lines;
    for (const auto& entry : entries) lines.push_back(u32(entry));
    return lines;
}

// Takes a plain function pointer, so a lambda passed here must capture nothing. Only Failure is
// caught; another exception leaves the helper and fails the test.
std::string failure_of(void (*call)(const Lines&), const Lines& lines) {
    try {
        call(lines);
    } catch (const Failure& f) {
        return f.what();
    }
    return "(no failure)";
}

TEST(HtmlBodyFinderTest, RecordsTheLastBodyTagsAndNothingElse) {
    HtmlBodyFinder finder;
    EXPECT_EQ(finder.start_body_location(), (TagLocation{-1, -1}));
    EXPECT_EQ(finder.end_body_location(), (TagLocation{-1, -1}));
    // In the last line the start tag stands at column 2 and is 14 characters long, so its content
    // begins at 16 and, after the single "b", the end tag at 17.
    finder.feed(U"<html><body>\n<p>a</p></body>\n  <BODY class=x>b</body>\n</html>");
    EXPECT_EQ(finder.start_body_location(), (TagLocation{2, 2}));
    EXPECT_EQ(finder.start_body_content_location(), (TagLocation{2, 16}));
    EXPECT_EQ(finder.end_body_location(), (TagLocation{2, 17}));

    // A fresh finder, since the first already holds positions. The tag name must match as a whole,
    // so "bodyx" does not count.
    HtmlBodyFinder without_body;
    without_body.feed(U"<html><p>a</p><bodyx></bodyx></html>");
    EXPECT_EQ(without_body.start_body_location(), (TagLocation{-1, -1}));
    EXPECT_EQ(without_body.end_body_location(), (TagLocation{-1, -1}));
}

struct LocateCase {
    const char* what;
    std::vector<std::string> lines;
    TextLinePosition content_start;
    TextLinePosition end_tag;
};

TEST(HtmlBodyFinderTest, LocatesWhereTheBodyContentBeginsAndWhereItsEndTagStands) {
    const std::vector<LocateCase> cases = {
        {"comment, upper case, start tag over two lines",
         {"<html>\n", "<head><!-- <body> --></head>\n", "<BODY lang=EN\n", "link=blue>\n",
          "<p>Hi</p>\n", "</Body>\n", "</html>\n"},
         {3, 10},
         {5, 0}},
        {"a '>' on a later line is not shifted by the tag's column",
         {"  <body lang=EN\n", "link=blue>Hello\n", "</body>\n"},
         {1, 10},
         {2, 0}},
        {"body tags in style and conditional comments do not count",
         {"<style>\n", "<body></body>\n", "</style>\n",
          "<!--[if gte mso 9]><body></body><![endif]-->\n", "<body>\n", "x</body>\n",
          "<!--[if !mso]></body><![endif]-->\n"},
         {4, 6},
         {5, 1}},
        {"the later of two start tags and of two end tags",
         {"<body>a</body>\n", "<body class=second>b</body>\n"},
         {1, 19},
         {1, 20}},
        {"empty entries do not count as lines",
         {"<html>\n", "", "<body>\n", "", "", "<p>a</p>", "", "</body>\n"},
         {1, 6},
         {2, 8}},
        {"a quoted '>' does not end the start tag",
         {"<body title=\"a > b\"\n", "style='x>y'>Text</body>"},
         {1, 12},
         {1, 16}},
        {"self-closing body", {"<html><body/></html>"}, {0, 13}, {0, 6}},
    };
    for (const auto& c : cases) {
        const Lines lines = lines_of(c.lines);
        EXPECT_EQ(find_body_content_start(lines, "start"), c.content_start) << c.what;
        EXPECT_EQ(find_body_end_tag(lines, "end"), c.end_tag) << c.what;
    }
}

// Where the list holds pieces of lines, the entry holding the end tag's '<' is not the
// text's line: insertion needs the entry.
TEST(HtmlBodyFinderTest, EndTagEntryIsTheEntryHoldingItsBracket) {
    // Here the first number is the index in the list and the second the column within that string.
    // For the tag in the middle of a piece, "x", the newline and "y" fill columns 0 to 2, giving
    // {1, 3}; in the joined text it would be {1, 1}.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        Position entry;
    } cases[] = {
        {"whole lines", {"<body>\n", "a</body>\n"}, {1, 1}},
        {"a piece in front of the tag's piece", {"<body>\n", "<p>a", "</p>", "</body>\n"}, {3, 0}},
        {"empty entries between", {"<body>\n", "a", "", "", "</body>"}, {4, 0}},
        {"the tag in the middle of a piece", {"<body>", "x\ny</body>\n", "</html>"}, {1, 3}},
        {"the later of two", {"<body></body>", "\n<p>", "b</BODY>"}, {2, 1}},
        {"non-ASCII characters count one column each",
         {"<body>\xC3\x9F\xE2\x82\xAC", "\xF0\x9F\x98\x80</body>"},
         {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_body_end_tag_entry(lines_of(c.lines), "end"), c.entry) << c.what;
    }
}

// The content's start as an entry: what the copy of a set's body takes.
TEST(HtmlBodyFinderTest, ContentStartEntryIsTheEntryHoldingTheFirstCharacterAfterTheTag) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        Position entry;
    } cases[] = {
        {"whole lines", {"<html>\n", "<body lang=EN>\n", "a</body>\n"}, {1, 14}},
        {"empty entries in front", {"", "<html>", "", "<body>x", "</body>"}, {3, 6}},
        {"the tag ending its piece: the next piece's start", {"<body>", "x</body>"}, {1, 0}},
        {"a start tag over two pieces", {"<body title='a", "> b'>\xC3\x9F", "</body>"}, {1, 5}},
        {"nothing behind the tag: the end of the last entry", {"</body><body>"}, {0, 13}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_body_content_start_entry(lines_of(c.lines), "start"), c.entry) << c.what;
    }
}

TEST(HtmlBodyFinderTest, FailsNamingTheHintWhenATagIsMissing) {
    const auto start = [](const Lines& l) { find_body_content_start(l, "HINT"); };
    const auto end = [](const Lines& l) { find_body_end_tag(l, "HINT"); };
    const auto entry = [](const Lines& l) { find_body_end_tag_entry(l, "HINT"); };
    const std::string start_missing =
        "_get_multiline_index_for_body_tag failed for body tag start. Failed to get HINT";
    const std::string end_missing = "_get_multiline_index_for_body_tag failed. Failed to get HINT";

    EXPECT_EQ(failure_of(end, lines_of({"<html><body>\n", "<p>a</p>\n", "</html>\n"})),
              end_missing);
    EXPECT_EQ(failure_of(start, lines_of({"<html>\n", "<p>a</p></body>\n"})), start_missing);
    EXPECT_EQ(failure_of(start, Lines{}), start_missing);
    // Only in a comment, or a start tag cut off at the end: not a body tag.
    EXPECT_EQ(failure_of(start, lines_of({"<!-- <body> -->\n", "</body>"})), start_missing);
    EXPECT_EQ(failure_of(start, lines_of({"<html>\n", "<body lang=EN\n"})), start_missing);
    // The style element is never closed, so the end tag behind it is still style text.
    EXPECT_EQ(failure_of(end, lines_of({"<body>\n", "<style></body>"})), end_missing);
    EXPECT_EQ(failure_of(entry, lines_of({"<body>\n", "<!-- </body> -->"})), end_missing);
}

}  // namespace
}  // namespace brimlox
