// Renditions as line lists: positions, search and splice. Positions count characters
// (code points), so no column can split a character, whatever the text is stored in.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox {

// A list of entries of decoded text; as read from a file each but the last ends in one
// '\n'. All entries are held in one buffer, one after the other, as UTF-8 (stretched to
// hold any 32-bit value, so that a list built from arbitrary code points can say which
// one an encoding lacks), with the byte offset where each entry ends beside it: about one
// byte per byte of a code-page file and one heap block for the whole text, instead of
// four bytes per character in a block per line. Searching for ASCII text is a byte search
// in the buffer; a position's column is turned into a byte offset by counting characters
// in its entry only.
class Lines {
  public:
    Lines() = default;
    Lines(std::initializer_list<std::u32string_view> entries);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }

    // Entry `i` decoded; a copy, for tests and checks.
    std::u32string operator[](std::size_t i) const;
    std::u32string front() const { return (*this)[0]; }

    void push_back(std::u32string_view entry);
    void emplace_back(std::u32string_view entry = {}) { push_back(entry); }

    // The last entry, to extend or replace (it stands at the end of the buffer).
    class LastEntry {
      public:
        explicit LastEntry(Lines& lines) : lines_(lines) {}
        LastEntry& operator+=(std::u32string_view more);
        LastEntry& operator=(std::u32string_view text);
        operator std::u32string() const { return lines_[lines_.size() - 1]; }
        friend bool operator==(const LastEntry& entry, std::u32string_view text) {
            return std::u32string(entry) == text;
        }

      private:
        Lines& lines_;
    };
    LastEntry back() { return LastEntry(*this); }
    std::u32string back() const { return (*this)[size() - 1]; }

    // Entries decoded one by one.
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::u32string;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u32string;
        const_iterator(const Lines* lines, std::size_t index) : lines_(lines), index_(index) {}
        std::u32string operator*() const { return (*lines_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

      private:
        const Lines* lines_;
        std::size_t index_;
    };
    using iterator = const_iterator;
    using value_type = std::u32string;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The stored form: all entries joined, and each entry, as (stretched) UTF-8.
    std::string_view text() const { return text_; }
    std::string_view entry_text(std::size_t i) const;
    std::size_t entry_begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
    std::size_t entry_end(std::size_t i) const { return ends_[i]; }
    // The entry holding the byte at `offset` (< text().size()).
    std::size_t entry_of_byte(std::size_t offset) const;
    // Characters in entry `i`.
    std::size_t entry_chars(std::size_t i) const;
    // The byte offset in the buffer of column `column` of entry `i`, a column beyond the
    // entry's end taken at its end.
    std::size_t byte_of(std::size_t i, std::size_t column) const;
    // The column in entry `i` of a byte offset inside it (or at its end).
    std::size_t column_of(std::size_t i, std::size_t offset) const;

    // Builds a list from stored text and entry ends, as the decoders make them.
    static Lines from_text(std::string text, std::vector<std::size_t> ends);
    // Adds the entries of `other` after these.
    void append(const Lines& other);
    // Keeps the first `count` entries.
    void truncate(std::size_t count);
    // Drops every empty entry.
    void drop_empty_entries();

    friend bool operator==(const Lines&, const Lines&) = default;

  private:
    friend Lines insert_lines(Lines original, const Lines& to_add, std::size_t at_line,
                              std::size_t at_char);
    friend Lines remove_range(Lines lines, std::size_t start_line_idx, std::size_t start_char_idx,
                              std::size_t end_line_idx, std::size_t end_char_idx);
    friend Lines copy_range(const Lines& lines, std::size_t start_line_idx,
                            std::size_t start_char_idx, std::size_t end_line_idx,
                            std::size_t end_char_idx);

    std::string text_;
    std::vector<std::size_t> ends_;
};

// The stored form of one character, and of text (any 32-bit values).
void append_stored(std::string& out, char32_t c);
std::string stored_text(std::u32string_view text);
// Decodes the character of stored text at `i` and moves `i` past it.
char32_t next_stored(std::string_view stored, std::size_t& i);

// (line index, character index), both from 0; designates the gap before that character.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

inline constexpr bool kSearchFromStart = true;
inline constexpr bool kSearchFromEnd = false;

inline constexpr std::u32string_view kDisclaimerWord = U"DISCLAIMER";

// The first occurrence from the start, or the last one when searching from the end;
// only occurrences within one entry count. A Failure naming `friendly_hint` when none.
Position find_position(const Lines& lines, std::u32string_view target,
                       std::string_view friendly_hint, bool from_start = kSearchFromStart);

// The first occurrence at or after `from` (a column within its entry), in that entry or a
// later one; nothing found gives the line count as the line.
Position find_from(const Lines& lines, std::u32string_view target, Position from);

// The last occurrence lying wholly in front of `limit`: what `find_position`
// from the end finds in `copy_range` from (0, 0) to `limit`, without the copy.
// A column of `limit` beyond its entry's end is taken at the end.
Position find_position_before(const Lines& lines, std::u32string_view target,
                              std::string_view friendly_hint, Position limit);

// Splits entry `at_line` at `at_char` and puts `to_add` between the two parts, in the
// buffer of the list handed over.
Lines insert_lines(Lines original, const Lines& to_add, std::size_t at_line, std::size_t at_char);

// The text from the start position up to, not including, the end position.
Lines copy_range(const Lines& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                 std::size_t end_line_idx, std::size_t end_char_idx);

// The list without the text from the start position up to the end position; the two
// remaining parts of the cut entries stay separate entries, also when empty. Cut in
// place in the buffer of the list handed over.
Lines remove_range(Lines lines, std::size_t start_line_idx, std::size_t start_char_idx,
                   std::size_t end_line_idx, std::size_t end_char_idx);

bool contains_disclaimer(const Lines& lines);

// The document's text: the entries joined.
std::u32string join_lines(const Lines& lines);
// Splits text after every '\n' (no empty entries; empty text gives an empty list).
Lines split_lines(std::u32string_view text);

}  // namespace brimlox
