/*
 * Finds positions in a list of text entries and copies, cuts or splices the list at them.
 * Extraction and removal check the end line first and the order second, then take columns beyond
 * an entry's end at its end; insertion refuses such columns instead. The overloads that take an
 * rvalue edit the caller's list and move it out, while their const counterparts build a new list.
 * A cut or split entry stays as two entries, so an entry need not end in '\n', and code that
 * counts entries as lines must allow for that.
 */
#include "documents.hpp"

#include <algorithm>

#include "errors.hpp"

namespace brimlox {

namespace {

// Columns beyond an entry's end are taken at its end.
std::size_t clamp_column(const std::u32string& entry, std::size_t column) {
    // In an entry of 5 characters, column 9 becomes 5, which substr takes as the empty tail; with
    // 9 it would throw.
    return std::min(column, entry.size());
}

// Has to run before check_order, which indexes the end entry without a test of its own. In an
// empty list even index 0 is refused.
void check_end_line(const Lines& lines, std::size_t end_line_idx) {
    if (end_line_idx + 1 > lines.size()) fail("End line index {} is out of bounds", end_line_idx);
}

// A start after the end would duplicate or lose text; refuse it.
void check_order(const Lines& lines, std::size_t sl, std::size_t sc, std::size_t el,
                 std::size_t ec) {
    // The start line has not been checked yet. If it is outside the list its column is left as
    // given, and the comparison below refuses it, because it must lie after the valid end line.
    const std::size_t start_col = sl < lines.size() ? clamp_column(lines[sl], sc) : sc;
    const std::size_t end_col = clamp_column(lines[el], ec);
    // Columns are compared after clamping: from (0, 9) to (0, 7) in an entry of 5 characters both
    // become 5, which is an empty range and no error. The message shows the columns as they were
    // passed.
    if (sl > el || (sl == el && start_col > end_col)) {
        fail("Start position ({}, {}) lies after end position ({}, {})", sl, sc, el, ec);
    }
}

}  // namespace

Position _get_multiline_index(const Lines& lines, std::u32string_view target,
                              std::string_view friendly_hint, bool from_start) {
    if (from_start) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto at = lines[i].find(target);
            if (at != std::u32string::npos) return {i, at};
        }
    } else {
        // The condition compares before it decrements, so the body sees the last index down to 0
        // and an empty list never enters it.
        for (std::size_t i = lines.size(); i-- > 0;) {
            const auto at = lines[i].rfind(target);
            if (at != std::u32string::npos) return {i, at};
        }
    }
    fail("_get_multi_line_index failed. Failed to get {}", friendly_hint);
}

Position _get_multiline_index_before(const Lines& lines, std::u32string_view target,
                                     std::string_view friendly_hint, Position limit) {
    if (limit.line < lines.size()) {
        const std::u32string& entry = lines[limit.line];
        const std::size_t end = clamp_column(entry, limit.column);
        // Guards the subtraction below, which would wrap around when the target is longer than the
        // text in front of the limit.
        if (end >= target.size()) {
            // The second argument is the highest start allowed. With the limit at column 5 and a
            // target of 3 characters it is 2, so a match covers columns 2 to 4 at the latest and
            // does not reach past the limit.
            const auto at = entry.rfind(target, end - target.size());
            if (at != std::u32string::npos) return {limit.line, at};
        }
    }
    // The limit's own entry has been dealt with, so this starts one above it. A limit line beyond
    // the list is brought back to its size, and all entries are searched.
    for (std::size_t i = std::min(limit.line, lines.size()); i-- > 0;) {
        const auto at = lines[i].rfind(target);
        if (at != std::u32string::npos) return {i, at};
    }
    fail("_get_multi_line_index failed. Failed to get {}", friendly_hint);
}

Lines _insert_into(Lines&& original, const Lines& to_add, std::size_t at_line,
                   std::size_t at_char) {
    // Both checks come before the first change, so a refused call leaves the caller's list as it
    // was.
    if (at_line >= original.size()) fail("Line index at '{}' out of bounds", at_line);
    if (at_char > original[at_line].size()) fail("Char index at '{}' out of bounds", at_char);
    // Room for the added entries and the second half of the split one. Reserving must come before
    // the reference and iterator below are taken, since a reallocation would leave them dangling.
    original.reserve(original.size() + to_add.size() + 1);
    std::u32string& split = original[at_line];
    // The tail has to be copied out before the resize discards it.
    std::u32string rest = split.substr(at_char);
    split.resize(at_char);
    const auto after = original.begin() + static_cast<std::ptrdiff_t>(at_line) + 1;
    const auto inserted = original.insert(after, to_add.begin(), to_add.end());
    // `inserted` points at the first added entry, or at the gap itself when there are none, so the
    // tail lands right behind them. {"abcd"} with {"X"} added at (0, 2) becomes {"ab", "X", "cd"}.
    original.insert(inserted + static_cast<std::ptrdiff_t>(to_add.size()), std::move(rest));
    return std::move(original);
}

Lines _insert_into(const Lines& original, const Lines& to_add, std::size_t at_line,
                   std::size_t at_char) {
    if (at_line >= original.size()) fail("Line index at '{}' out of bounds", at_line);
    const std::u32string& split = original[at_line];
    if (at_char > split.size()) fail("Char index at '{}' out of bounds", at_char);
    Lines out;
    out.reserve(original.size() + to_add.size() + 1);
    out.insert(out.end(), original.begin(),
               original.begin() + static_cast<std::ptrdiff_t>(at_line));
    out.push_back(split.substr(0, at_char));
    out.insert(out.end(), to_add.begin(), to_add.end());
    // Pushed even when empty, as when `at_char` is the entry's size, so the result has exactly one
    // entry more than the two lists together.
    out.push_back(split.substr(at_char));
    out.insert(out.end(), original.begin() + static_cast<std::ptrdiff_t>(at_line) + 1,
               original.end());
    return out;
}

Lines _extract_from_lines(const Lines& lines, std::size_t start_line_idx,
                          std::size_t start_char_idx, std::size_t end_line_idx,
                          std::size_t end_char_idx) {
    check_end_line(lines, end_line_idx);
    check_order(lines, start_line_idx, start_char_idx, end_line_idx, end_char_idx);
    const std::u32string& first = lines[start_line_idx];
    const std::size_t sc = clamp_column(first, start_char_idx);
    if (start_line_idx == end_line_idx) {
        const std::size_t ec = clamp_column(first, end_char_idx);
        // Cannot wrap: check_order compared the same clamped columns and refused a start after the
        // end.
        return {first.substr(sc, ec - sc)};
    }
    Lines out;
    out.reserve(end_line_idx - start_line_idx + 1);
    // From (1, 2) to (3, 4) the result has three entries: entry 1 from column 2, entry 2 whole and
    // the first 4 characters of entry 3.
    out.push_back(first.substr(sc));
    for (std::size_t i = start_line_idx + 1; i < end_line_idx; ++i) out.push_back(lines[i]);
    const std::u32string& last = lines[end_line_idx];
    out.push_back(last.substr(0, clamp_column(last, end_char_idx)));
    return out;
}

Lines _remove_content(const Lines& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                      std::size_t end_line_idx, std::size_t end_char_idx) {
    check_end_line(lines, end_line_idx);
    check_order(lines, start_line_idx, start_char_idx, end_line_idx, end_char_idx);
    const std::u32string& first = lines[start_line_idx];
    const std::u32string& last = lines[end_line_idx];
    Lines out;
    out.reserve(lines.size() - (end_line_idx - start_line_idx) + 1);
    out.insert(out.end(), lines.begin(),
               lines.begin() + static_cast<std::ptrdiff_t>(start_line_idx));
    out.push_back(first.substr(0, clamp_column(first, start_char_idx)));
    out.push_back(last.substr(clamp_column(last, end_char_idx)));
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(end_line_idx) + 1,
               lines.end());
    return out;
}

Lines _remove_content(Lines&& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                      std::size_t end_line_idx, std::size_t end_char_idx) {
    check_end_line(lines, end_line_idx);
    check_order(lines, start_line_idx, start_char_idx, end_line_idx, end_char_idx);
    // Makes a fresh iterator at each use, so none is kept across a change to the list.
    const auto at = [&lines](std::size_t index) {
        return lines.begin() + static_cast<std::ptrdiff_t>(index);
    };
    std::u32string& first = lines[start_line_idx];
    // Within one entry the two remaining parts need an additional entry, so this case inserts
    // where the other erases.
    if (start_line_idx == end_line_idx) {
        // Taken before the resize, which drops everything from the start column on. Cutting
        // columns 2 to 4 of "abcdef" keeps "ef" here and leaves "ab" in place.
        std::u32string rest = first.substr(clamp_column(first, end_char_idx));
        first.resize(clamp_column(first, start_char_idx));
        lines.insert(at(start_line_idx + 1), std::move(rest));
        return std::move(lines);
    }
    first.resize(clamp_column(first, start_char_idx));
    std::u32string& last = lines[end_line_idx];
    last.erase(0, clamp_column(last, end_char_idx));
    // Removes only the entries strictly between the two cut ones; for neighbouring lines the range
    // is empty. It comes last because erasing shifts the end entry and invalidates the reference
    // to it.
    lines.erase(at(start_line_idx + 1), at(end_line_idx));
    return std::move(lines);
}

bool _is_contain_disclaimer(const Lines& lines) {
    // The match is case-sensitive and within a single entry: a word divided between two entries is
    // not found.
    return std::any_of(lines.begin(), lines.end(), [](const std::u32string& entry) {
        return entry.find(DISCLAIMER_WORD) != std::u32string::npos;
    });
}

std::u32string join_lines(const Lines& lines) {
    // Sizes are added up first so that the text is allocated once. Nothing is put between entries;
    // line ends come only from the '\n' they hold.
    std::size_t total = 0;
    for (const auto& entry : lines) total += entry.size();
    std::u32string text;
    text.reserve(total);
    for (const auto& entry : lines) text += entry;
    return text;
}

Lines split_lines(std::u32string_view text) {
    Lines out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto nl = text.find(U'\n', begin);
        // The end lies behind the '\n', so "a\nb" gives "a\n" and "b", and a final '\n' opens no
        // further entry. A '\r' stays in the text as an ordinary character.
        const std::size_t end = nl == std::u32string_view::npos ? text.size() : nl + 1;
        out.emplace_back(text.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

}  // namespace brimlox
