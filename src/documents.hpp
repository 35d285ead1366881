// Renditions as line lists: positions, search and splice. Text is decoded to code
// points, so no column can split a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox {

// Entries of decoded text; as read from a file each but the last ends in one '\n'.
using Lines = std::vector<std::u32string>;

// (line index, character index), both from 0; designates the gap before that character.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

inline constexpr bool SEARCH_FROM_START = true;
inline constexpr bool SEARCH_FROM_END = false;

inline constexpr std::u32string_view DISCLAIMER_WORD = U"DISCLAIMER";

// The first occurrence from the start, or the last one when searching from the end;
// only occurrences within one entry count. A Failure naming `friendly_hint` when none.
Position _get_multiline_index(const Lines& lines, std::u32string_view target,
                              std::string_view friendly_hint, bool from_start = SEARCH_FROM_START);

// The last occurrence lying wholly in front of `limit`: what `_get_multiline_index`
// from the end finds in `_extract_from_lines` from (0, 0) to `limit`, without the copy.
// A column of `limit` beyond its entry's end is taken at the end.
Position _get_multiline_index_before(const Lines& lines, std::u32string_view target,
                                     std::string_view friendly_hint, Position limit);

// Splits entry `at_line` at `at_char` and puts `to_add` between the two parts.
Lines _insert_into(const Lines& original, const Lines& to_add, std::size_t at_line,
                   std::size_t at_char);
// The same, reusing the storage of a list the caller hands over.
Lines _insert_into(Lines&& original, const Lines& to_add, std::size_t at_line, std::size_t at_char);

// The text from the start position up to, not including, the end position.
Lines _extract_from_lines(const Lines& lines, std::size_t start_line_idx,
                          std::size_t start_char_idx, std::size_t end_line_idx,
                          std::size_t end_char_idx);

// The list without the text from the start position up to the end position; the two
// remaining parts of the cut entries stay separate entries, also when empty.
Lines _remove_content(const Lines& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                      std::size_t end_line_idx, std::size_t end_char_idx);
// The same, cutting in place in a list the caller hands over: only the two cut entries
// are touched, the others are moved, never copied.
Lines _remove_content(Lines&& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                      std::size_t end_line_idx, std::size_t end_char_idx);

bool _is_contain_disclaimer(const Lines& lines);

// The document's text: the entries joined.
std::u32string join_lines(const Lines& lines);
// Splits text after every '\n' (no empty entries; empty text gives an empty list).
Lines split_lines(std::u32string_view text);

}  // namespace brimlox
