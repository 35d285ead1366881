#include "documents.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "lines_support.hpp"

namespace brimlox {
namespace {

using test::lines;
using test::show;

TEST(MultilineIndex, FindsFirstFromStartAndLastFromEnd) {
    const Lines text = lines({"a\\par b\\par", "x"});
    EXPECT_EQ(_get_multiline_index(text, U"\\par", "par", SEARCH_FROM_END), (Position{0, 7}));
    EXPECT_EQ(_get_multiline_index(text, U"\\par", "par"), (Position{0, 1}));
    // From the end, a later entry wins over a later column of an earlier one.
    const Lines two = lines({"}}}\n", "a}\n"});
    EXPECT_EQ(_get_multiline_index(two, U"}", "brace", SEARCH_FROM_END), (Position{1, 1}));
    EXPECT_EQ(_get_multiline_index(two, U"}", "brace", SEARCH_FROM_START), (Position{0, 0}));
}

TEST(MultilineIndex, OnlyMatchesWithinOneEntry) {
    EXPECT_EQ(test::failure_message([] {
                  _get_multiline_index(lines({"\\pa", "r\n"}), U"\\par", "x");
              }),
              "_get_multi_line_index failed. Failed to get x");
}

// The copy-free searches and splices give what their definitions by extraction give,
// at every position of a list with pieces, empty entries and marks at the edges.
TEST(MultilineIndex, SearchBeforeAPositionEqualsSearchingTheExtract) {
    const Lines text = lines({"\\par a\\par\n", "", "x\\pa", "r\\par\\pard\n", "\\par"});
    for (std::size_t line = 0; line < text.size(); ++line) {
        for (std::size_t column = 0; column <= text[line].size() + 1; ++column) {
            const auto direct = test::outcome([&] {
                return _get_multiline_index_before(text, U"\\par", "h", {line, column});
            });
            const auto by_extract = test::outcome([&] {
                return _get_multiline_index(_extract_from_lines(text, 0, 0, line, column), U"\\par",
                                            "h", SEARCH_FROM_END);
            });
            EXPECT_EQ(direct, by_extract) << "limit (" << line << ", " << column << ")";
        }
    }
}

TEST(Splicing, InsertIntoAHandedOverListEqualsTheCopy) {
    const Lines text = lines({"abc\n", "", "de"});
    const Lines add = lines({"X", "Y\n"});
    for (std::size_t line = 0; line <= text.size(); ++line) {
        for (std::size_t column = 0; column <= 4; ++column) {
            const auto copy = test::outcome([&] { return _insert_into(text, add, line, column); });
            const auto moved =
                test::outcome([&] { return _insert_into(Lines(text), add, line, column); });
            EXPECT_EQ(moved, copy) << "at (" << line << ", " << column << ")";
        }
    }
}

// Every start and end, in order or not, within one entry or over several, columns past
// the ends and lines past the list: the cut in place gives the copy's list or failure.
TEST(Splicing, RemoveFromAHandedOverListEqualsTheCopy) {
    const Lines text = lines({"abc\n", "", "de", "fgh\n"});
    for (std::size_t sl = 0; sl <= text.size(); ++sl) {
        for (std::size_t sc = 0; sc <= 5; ++sc) {
            for (std::size_t el = 0; el <= text.size(); ++el) {
                for (std::size_t ec = 0; ec <= 5; ++ec) {
                    const auto copy =
                        test::outcome([&] { return _remove_content(text, sl, sc, el, ec); });
                    const auto moved =
                        test::outcome([&] { return _remove_content(Lines(text), sl, sc, el, ec); });
                    EXPECT_EQ(moved, copy)
                        << "from (" << sl << ", " << sc << ") to (" << el << ", " << ec << ")";
                }
            }
        }
    }
}

struct SpliceCase {
    const char* name;
    std::function<Lines()> run;
    Lines expected;
};

TEST(Splicing, WorkedExamples) {
    const Lines three = lines({"abc\n", "def\n", "ghi\n"});
    const Lines ab = lines({"ab"});
    const Lines abcdef = lines({"abcdef"});
    const SpliceCase cases[] = {
        {"insert at an entry's end", [&] { return _insert_into(ab, lines({"X"}), 0, 2); },
         lines({"ab", "X", ""})},
        {"insert into the middle of a list",
         [&] {
             return _insert_into(three, lines({"1", "2"}), 1, 1);
         },
         lines({"abc\n", "d", "1", "2", "ef\n", "ghi\n"})},
        {"extract within one entry", [&] { return _extract_from_lines(abcdef, 0, 2, 0, 4); },
         lines({"cd"})},
        {"extract over three entries", [&] { return _extract_from_lines(three, 0, 1, 2, 1); },
         lines({"bc\n", "def\n", "g"})},
        {"extract with columns past the ends",
         [&] { return _extract_from_lines(three, 1, 9, 2, 99); }, lines({"", "ghi\n"})},
        {"remove over two entries", [&] { return _remove_content(three, 0, 1, 1, 2); },
         lines({"a", "f\n", "ghi\n"})},
        {"remove within one entry", [&] { return _remove_content(abcdef, 0, 2, 0, 4); },
         lines({"ab", "ef"})},
        {"remove keeps both parts when empty", [&] { return _remove_content(three, 1, 0, 1, 99); },
         lines({"abc\n", "", "", "ghi\n"})},
        {"start equal to end extracts nothing",
         [&] { return _extract_from_lines(three, 1, 2, 1, 2); }, lines({""})},
    };
    for (const auto& c : cases) {
        const Lines got = c.run();
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(Splicing, FailureMessages) {
    const Lines ab = lines({"ab"});
    const Lines three = lines({"abc\n", "def\n", "ghi\n"});
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { _insert_into(ab, lines({"X"}), 0, 3); }, "Char index at '3' out of bounds"},
        {[&] { _insert_into(ab, lines({"X"}), 1, 0); }, "Line index at '1' out of bounds"},
        {[&] { _extract_from_lines(three, 0, 0, 3, 0); }, "End line index 3 is out of bounds"},
        {[&] { _remove_content(three, 0, 0, 3, 0); }, "End line index 3 is out of bounds"},
        {[&] { _extract_from_lines(three, 2, 0, 1, 3); },
         "Start position (2, 0) lies after end position (1, 3)"},
        {[&] { _remove_content(three, 1, 3, 1, 2); },
         "Start position (1, 3) lies after end position (1, 2)"},
    };
    for (const auto& [action, message] : cases) EXPECT_EQ(test::failure_message(action), message);
}

TEST(ContainsDisclaimer, IsCaseSensitive) {
    EXPECT_TRUE(_is_contain_disclaimer(lines({"a\n", "x DISCLAIMER y"})));
    EXPECT_FALSE(_is_contain_disclaimer(lines({"a disclaimer\n", "Disclaimer"})));
    EXPECT_FALSE(_is_contain_disclaimer({}));
    // The word split over two entries is not there.
    EXPECT_FALSE(_is_contain_disclaimer(lines({"DISCLA", "IMER"})));
}

}  // namespace
}  // namespace brimlox
