/*
 * Checks the text functions of documents.hpp, which work on a list of entries and name a place by
 * entry index and column: searches for a mark, insertion, removal and extraction. Two kinds of
 * test back each other. Sweeps visit each position of a small awkward list and compare the result
 * with a plain calculation on the joined text, while worked examples pin exact entries and failure
 * messages. The sweeps prove that no character is lost or moved; the entry counts and examples
 * prove where the entries are parted, which joined text cannot show.
 */
#include "documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lines_support.hpp"

namespace brimlox {
namespace {

using test::lines;
using test::show;

TEST(MultilineIndex, FindsFirstFromStartAndLastFromEnd) {
    const Lines text = lines({"a\\par b\\par", "x"});
    // The marks start at columns 1 and 7 of the first entry, so the direction alone decides which
    // one is returned.
    EXPECT_EQ(find_position(text, U"\\par", "par", kSearchFromEnd), (Position{0, 7}));
    EXPECT_EQ(find_position(text, U"\\par", "par"), (Position{0, 1}));
    // From the end, a later entry wins over a later column of an earlier one.
    const Lines two = lines({"}}}\n", "a}\n"});
    // Columns 0 to 2 of entry 0 all match, yet the answer is column 1 of entry 1: entries are
    // compared before columns.
    EXPECT_EQ(find_position(two, U"}", "brace", kSearchFromEnd), (Position{1, 1}));
    EXPECT_EQ(find_position(two, U"}", "brace", kSearchFromStart), (Position{0, 0}));
}

TEST(MultilineIndex, OnlyMatchesWithinOneEntry) {
    // The mark would exist if the entries were joined. The last argument serves only to name the
    // sought thing in the message.
    EXPECT_EQ(test::failure_message([] {
                  find_position(lines({"\\pa", "r\n"}), U"\\par", "x");
              }),
              "_get_multi_line_index failed. Failed to get x");
}

// The copy-free searches and splices give what their definitions by extraction give,
// at every position of a list with pieces, empty entries and marks at the edges.
TEST(MultilineIndex, SearchBeforeAPositionEqualsSearchingTheExtract) {
    const Lines text = lines({"\\par a\\par\n", "", "x\\pa", "r\\par\\pard\n", "\\par"});
    for (std::size_t line = 0; line < text.size(); ++line) {
        // The limit runs to one column past the entry's end, so a column that must be clipped is
        // covered too.
        for (std::size_t column = 0; column <= text[line].size() + 1; ++column) {
            const auto direct = test::outcome([&] {
                return find_position_before(text, U"\\par", "h", {line, column});
            });
            // The extract ends at the limit, so a mark that straddles it is cut and must not
            // count: with limit (0, 2) only "\p" is left. The direct search has to reject that
            // mark without making the copy.
            const auto by_extract = test::outcome([&] {
                return find_position(copy_range(text, 0, 0, line, column), U"\\par", "h",
                                     kSearchFromEnd);
            });
            EXPECT_EQ(direct, by_extract) << "limit (" << line << ", " << column << ")";
        }
    }
}

// The text of `lines` with `to_add` put in at a position, or with the text between two
// positions taken out, counted in characters: what the splices must give whatever the
// entries are stored in.
std::u32string offset_text(const Lines& list, std::size_t line, std::size_t column,
                           std::size_t& offset) {
    const std::u32string text = join_lines(list);
    offset = 0;
    for (std::size_t i = 0; i < line; ++i) offset += list[i].size();
    // A column past the end counts as the end, as in removal and extraction. For kMixed, position
    // (2, 1) gives 3 + 0 + 1 = 4. The line must be a valid index, since the entry is read here.
    offset += std::min(column, list[line].size());
    return text;
}

// Characters of one, two, three and four bytes in UTF-8, empty entries, a lone CR left in
// by a caller and an entry without a newline: every position of the list.
const Lines kMixed = {U"a\u00DF\n", U"", U"\u4E2D\U0001F600x\n", U"\r", U"", U"\U0001F600"};

TEST(Splicing, InsertionCountsColumnsInCharactersAtEveryPosition) {
    const Lines add = {U"\u00FC", U"", U"Y\n"};
    for (std::size_t line = 0; line < kMixed.size(); ++line) {
        for (std::size_t column = 0; column <= kMixed[line].size(); ++column) {
            const Lines out = insert_lines(kMixed, add, line, column);
            std::size_t at = 0;
            const std::u32string text = offset_text(kMixed, line, column, at);
            EXPECT_EQ(join_lines(out), text.substr(0, at) + join_lines(add) + text.substr(at))
                << "at (" << line << ", " << column << ")";
            // The entry at the position is split in two, which adds one entry besides the added
            // ones: 6 + 3 + 1 = 10. This holds at column 0 and at the end as well, where one half
            // is empty. The check stops the test on failure because the indexes below rely on the
            // size.
            ASSERT_EQ(out.size(), kMixed.size() + add.size() + 1);
            EXPECT_EQ(out[line], kMixed[line].substr(0, column));
            EXPECT_EQ(out[line + add.size() + 1], kMixed[line].substr(column));
        }
    }
}

TEST(Splicing, RemovalAndExtractionCountColumnsInCharactersBetweenEveryTwoPositions) {
    for (std::size_t sl = 0; sl < kMixed.size(); ++sl) {
        // Both columns go one past the end of their entry to exercise the clipping.
        for (std::size_t sc = 0; sc <= kMixed[sl].size() + 1; ++sc) {
            for (std::size_t el = sl; el < kMixed.size(); ++el) {
                for (std::size_t ec = 0; ec <= kMixed[el].size() + 1; ++ec) {
                    std::size_t from = 0;
                    std::size_t to = 0;
                    const std::u32string text = offset_text(kMixed, sl, sc, from);
                    // Only the offset is wanted here; the joined text is the same as above.
                    offset_text(kMixed, el, ec, to);
                    // Happens only within one entry, when the start column lies after the end
                    // column. The comparison is made after clipping: in entry 0, which has 3
                    // characters, columns 4 and 3 both become 3, so that pair stays in and must
                    // give an empty range.
                    if (from > to) continue;
                    const auto where = "from (" + std::to_string(sl) + ", " + std::to_string(sc) +
                                       ") to (" + std::to_string(el) + ", " + std::to_string(ec) +
                                       ")";
                    const Lines removed = remove_range(kMixed, sl, sc, el, ec);
                    EXPECT_EQ(join_lines(removed), text.substr(0, from) + text.substr(to)) << where;
                    // The entries touched, el - sl + 1 of them, become two: what precedes the
                    // start and what follows the end, even if empty. From entry 0 to entry 2 that
                    // leaves 6 - 2 + 1 = 5.
                    EXPECT_EQ(removed.size(), kMixed.size() - (el - sl) + 1) << where;
                    const Lines extracted = copy_range(kMixed, sl, sc, el, ec);
                    EXPECT_EQ(join_lines(extracted), text.substr(from, to - from)) << where;
                    // Extraction gives one piece for each entry touched, so an empty range still
                    // gives one empty entry.
                    EXPECT_EQ(extracted.size(), el - sl + 1) << where;
                }
            }
        }
    }
}

TEST(MultilineIndex, ColumnsCountCharactersAndEmptyEntriesHoldNothing) {
    // Two characters precede the x, though they take seven bytes in UTF-8 and three units in
    // UTF-16.
    EXPECT_EQ(find_position(kMixed, U"x", "x"), (Position{2, 2}));
    EXPECT_EQ(find_position(kMixed, U"\U0001F600", "e", kSearchFromEnd), (Position{5, 0}));
    EXPECT_EQ(find_position(kMixed, U"\r", "cr"), (Position{3, 0}));
    // The limit is exclusive: the match starting at (5, 0) does not count, so the earlier one is
    // found.
    EXPECT_EQ(find_position_before(kMixed, U"\U0001F600", "e", {5, 0}), (Position{2, 1}));
    // The start is inclusive, and a start past the entry's last character moves on to the next
    // entry that matches.
    EXPECT_EQ(find_from(kMixed, U"\n", {0, 2}), (Position{0, 2}));
    EXPECT_EQ(find_from(kMixed, U"\n", {0, 3}), (Position{2, 3}));
    // Finding nothing is no failure for this search: it returns the position just after the last
    // entry.
    EXPECT_EQ(find_from(kMixed, U"q", {0, 0}), (Position{kMixed.size(), 0}));
}

struct SpliceCase {
    const char* name;
    // Held as a callable so that the splice runs inside the loop, next to the check that names its
    // case.
    std::function<Lines()> run;
    Lines expected;
};

TEST(Splicing, WorkedExamples) {
    const Lines three = lines({"abc\n", "def\n", "ghi\n"});
    const Lines ab = lines({"ab"});
    const Lines abcdef = lines({"abcdef"});
    // The callables capture the lists above by reference, so those must outlive this table. In the
    // case with columns past the ends, column 9 of "def\n" is clipped to 4 and leaves an empty
    // first piece.
    const SpliceCase cases[] = {
        {"insert at an entry's end", [&] { return insert_lines(ab, lines({"X"}), 0, 2); },
         lines({"ab", "X", ""})},
        {"insert into the middle of a list",
         [&] {
             return insert_lines(three, lines({"1", "2"}), 1, 1);
         },
         lines({"abc\n", "d", "1", "2", "ef\n", "ghi\n"})},
        {"extract within one entry", [&] { return copy_range(abcdef, 0, 2, 0, 4); }, lines({"cd"})},
        {"extract over three entries", [&] { return copy_range(three, 0, 1, 2, 1); },
         lines({"bc\n", "def\n", "g"})},
        {"extract with columns past the ends", [&] { return copy_range(three, 1, 9, 2, 99); },
         lines({"", "ghi\n"})},
        {"remove over two entries", [&] { return remove_range(three, 0, 1, 1, 2); },
         lines({"a", "f\n", "ghi\n"})},
        {"remove within one entry", [&] { return remove_range(abcdef, 0, 2, 0, 4); },
         lines({"ab", "ef"})},
        {"remove keeps both parts when empty", [&] { return remove_range(three, 1, 0, 1, 99); },
         lines({"abc\n", "", "", "ghi\n"})},
        {"start equal to end extracts nothing", [&] { return copy_range(three, 1, 2, 1, 2); },
         lines({""})},
    };
    for (const auto& c : cases) {
        const Lines got = c.run();
        EXPECT_EQ(got, c.expected) << c.name << ": got " << show(got);
    }
}

TEST(Splicing, FailureMessages) {
    const Lines ab = lines({"ab"});
    const Lines three = lines({"abc\n", "def\n", "ghi\n"});
    // Insertion accepts the column just after the last character, so 2 is valid for "ab" and 3 is
    // refused, whereas extraction and removal clip their columns. The order of start and end is
    // checked for both entries and columns.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { insert_lines(ab, lines({"X"}), 0, 3); }, "Char index at '3' out of bounds"},
        {[&] { insert_lines(ab, lines({"X"}), 1, 0); }, "Line index at '1' out of bounds"},
        {[&] { copy_range(three, 0, 0, 3, 0); }, "End line index 3 is out of bounds"},
        {[&] { remove_range(three, 0, 0, 3, 0); }, "End line index 3 is out of bounds"},
        {[&] { copy_range(three, 2, 0, 1, 3); },
         "Start position (2, 0) lies after end position (1, 3)"},
        {[&] { remove_range(three, 1, 3, 1, 2); },
         "Start position (1, 3) lies after end position (1, 2)"},
    };
    for (const auto& [action, message] : cases) EXPECT_EQ(test::failure_message(action), message);
}

TEST(ContainsDisclaimer, IsCaseSensitive) {
    // The word is found in the middle of a later entry, not just at the start of the list.
    EXPECT_TRUE(contains_disclaimer(lines({"a\n", "x DISCLAIMER y"})));
    EXPECT_FALSE(contains_disclaimer(lines({"a disclaimer\n", "Disclaimer"})));
    EXPECT_FALSE(contains_disclaimer({}));
    // The word split over two entries is not there.
    EXPECT_FALSE(contains_disclaimer(lines({"DISCLA", "IMER"})));
}

}  // namespace
}  // namespace brimlox
