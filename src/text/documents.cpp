/*
 * Keeps a text as one byte buffer plus a list of entry ends, and finds, copies, cuts and inserts
 * parts of it by byte offset. Callers speak in (line, column) positions counted in characters;
 * byte_of turns these into offsets on the way in, and column_of turns hits back on the way out.
 * Entry i runs from the end of entry i-1 to its own end, so every edit of the buffer has to
 * correct the ends behind it, or all later entries shift. Searches run over the whole buffer and
 * then reject hits that cross an entry's end.
 */
#include "documents.hpp"

#include <algorithm>

#include "byte_scan.hpp"
#include "errors.hpp"
#include "unicode.hpp"

namespace brimlox {

// ---- the stored form ----

void append_stored(std::string& out, char32_t c) {
    // The cast keeps only the low eight bits, so each value passed in has to fit in one byte
    // already.
    const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
    const std::uint32_t v = c;
    if (v < 0x80) {
        put(v);
        return;
    }
    // The lead byte tells how many continuation bytes follow: the classic UTF-8 forms up
    // to six bytes, and 0xFE with six more for values of 32 bits.
    int extra = 0;
    std::uint32_t lead = 0;
    if (v < 0x800) {
        extra = 1;
        lead = 0xC0;
    } else if (v < 0x10000) {
        extra = 2;
        lead = 0xE0;
    } else if (v < 0x200000) {
        extra = 3;
        lead = 0xF0;
    } else if (v < 0x4000000) {
        extra = 4;
        lead = 0xF8;
    } else if (v < 0x80000000U) {
        extra = 5;
        lead = 0xFC;
    } else {
        extra = 6;
        lead = 0xFE;
    }
    // With six continuation bytes the shift would be 36, which is undefined for a 32-bit value;
    // those bytes hold all the bits, so the lead carries none. Example: 0x20AC takes extra = 2,
    // giving the lead 0xE0 | 0x2 = E2, then 82 and AC.
    put(lead | (extra == 6 ? 0 : v >> (6 * extra)));
    for (int k = extra - 1; k >= 0; --k) put(0x80 | ((v >> (6 * k)) & 0x3F));
}

std::string stored_text(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) append_stored(out, c);
    return out;
}

// Needs i < stored.size() and i at a lead byte, as no check is made. The result is meaningful for
// bytes that append_stored wrote; other sequences are not rejected.
char32_t next_stored(std::string_view stored, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(stored[i++]);
    if (b0 < 0x80) return b0;
    int extra = 1;
    std::uint32_t v = b0 & 0x1F;
    // The thresholds are tested from the highest down, since each lower one would also accept the
    // leads above it. What is left over is the two-byte form set as the default.
    if (b0 >= 0xFE) {
        extra = 6;
        v = 0;
    } else if (b0 >= 0xFC) {
        extra = 5;
        v = b0 & 0x01;
    } else if (b0 >= 0xF8) {
        extra = 4;
        v = b0 & 0x03;
    } else if (b0 >= 0xF0) {
        extra = 3;
        v = b0 & 0x07;
    } else if (b0 >= 0xE0) {
        extra = 2;
        v = b0 & 0x0F;
    }
    // The test on the size ends a sequence cut short by the end of the text, so that no byte
    // beyond it is read.
    for (int k = 0; k < extra && i < stored.size(); ++k)
        v = (v << 6) | (static_cast<unsigned char>(stored[i++]) & 0x3F);
    return static_cast<char32_t>(v);
}

// ---- Lines ----

Lines::Lines(std::initializer_list<std::u32string_view> entries) {
    ends_.reserve(entries.size());
    for (const std::u32string_view entry : entries) push_back(entry);
}

std::u32string Lines::operator[](std::size_t i) const {
    const std::string_view stored = entry_text(i);
    std::u32string out;
    // The byte count is an upper limit for the number of characters, so the string does not grow
    // while decoding. The loop has no step of its own because next_stored moves k.
    out.reserve(stored.size());
    for (std::size_t k = 0; k < stored.size();) out.push_back(next_stored(stored, k));
    return out;
}

// An empty entry adds no bytes but still records an end, equal to the one before it. The entry is
// not split at '\n'; split_lines does that.
void Lines::push_back(std::u32string_view entry) {
    for (const char32_t c : entry) append_stored(text_, c);
    ends_.push_back(text_.size());
}

// The list must hold an entry, since back() of an empty vector is undefined. Only the last entry
// can grow this way, because no later end has to move.
Lines::LastEntry& Lines::LastEntry::operator+=(std::u32string_view more) {
    for (const char32_t c : more) append_stored(lines_.text_, c);
    lines_.ends_.back() = lines_.text_.size();
    return *this;
}

Lines::LastEntry& Lines::LastEntry::operator=(std::u32string_view text) {
    // After the resize the last end still has its old value and may point past the buffer; the +=
    // that follows sets it again, also for an empty text. On an empty list size() - 1 would wrap.
    lines_.text_.resize(lines_.entry_begin(lines_.size() - 1));
    *this += text;
    return *this;
}

// The result is a view into the buffer and must not be used after a change to the list.
std::string_view Lines::entry_text(std::size_t i) const {
    const std::size_t first = entry_begin(i);
    return std::string_view(text_).substr(first, ends_[i] - first);
}

std::size_t Lines::entry_of_byte(std::size_t offset) const {
    // An end is exclusive, so the byte at an end belongs to a later entry, which is why the first
    // end greater than the offset is sought. Empty entries are passed over: with ends 3, 3, 7,
    // offset 3 gives entry 2.
    return static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), offset) -
                                    ends_.begin());
}

std::size_t Lines::entry_chars(std::size_t i) const { return utf8_chars(entry_text(i)); }

std::size_t Lines::byte_of(std::size_t i, std::size_t column) const {
    return entry_begin(i) + utf8_offset_of(entry_text(i), column);
}

std::size_t Lines::column_of(std::size_t i, std::size_t offset) const {
    // The offset must not lie before the entry's start, or the subtraction wraps.
    const std::size_t first = entry_begin(i);
    return utf8_chars(std::string_view(text_).substr(first, offset - first));
}

// Nothing is checked here: the ends must be in ascending order and the last one must equal the
// size of the text.
Lines Lines::from_text(std::string text, std::vector<std::size_t> ends) {
    Lines out;
    out.text_ = std::move(text);
    out.ends_ = std::move(ends);
    return out;
}

void Lines::append(const Lines& other) {
    // Taken before the text grows, since it is where the other list's bytes will start. With 5
    // bytes here, ends 2 and 4 of the other list become 7 and 9.
    const std::size_t shift = text_.size();
    text_ += other.text_;
    ends_.reserve(ends_.size() + other.ends_.size());
    for (const std::size_t other_end : other.ends_) ends_.push_back(other_end + shift);
}

void Lines::truncate(std::size_t count) {
    // Without this return a larger count would read an end that does not exist, and the resize
    // would add ends of 0.
    if (count >= size()) return;
    text_.resize(entry_begin(count));
    ends_.resize(count);
}

void Lines::drop_empty_entries() {
    std::size_t previous = 0;
    // Empty entries own no bytes, so only their ends go and the buffer stays as it is. An entry is
    // empty when its end equals the one before, or 0 for the first: ends 3, 3, 7 become 3, 7.
    std::erase_if(ends_, [&previous](std::size_t end) {
        const bool is_empty = end == previous;
        previous = end;
        return is_empty;
    });
}

// ---- search and splice ----

namespace {

void check_end_line(const Lines& lines, std::size_t end_line_idx) {
    // Has to run before check_order, whose byte_of calls index the ends. The start line needs no
    // check of its own, as check_order then holds it at or below the end line.
    if (end_line_idx + 1 > lines.size()) fail("End line index {} is out of bounds", end_line_idx);
}

// A start after the end would duplicate or lose text; refuse it.
void check_order(const Lines& lines, std::size_t sl, std::size_t sc, std::size_t el,
                 std::size_t ec) {
    if (sl > el) fail("Start position ({}, {}) lies after end position ({}, {})", sl, sc, el, ec);
    // Compares bytes, not columns, so two columns beyond the entry's end count as the same place:
    // in an entry of 4 characters, start 9 and end 7 pass.
    if (sl == el && lines.byte_of(sl, sc) > lines.byte_of(el, ec)) {
        fail("Start position ({}, {}) lies after end position ({}, {})", sl, sc, el, ec);
    }
}

// The byte of `target` a search looks for first: its first capital letter, else its
// first byte.
std::size_t search_anchor(std::string_view target) {
    // Bytes of a multi-byte character have the top bit set and never fall in this range. In "<!--
    // DISCLAIMER -->" the result is 5, the D.
    for (std::size_t k = 0; k < target.size(); ++k) {
        if (target[k] >= 'A' && target[k] <= 'Z') return k;
    }
    return 0;
}

// Where `target` occurs first at or after `start`. The search runs for one of its bytes
// and compares around each find: for the first capital letter, where there is one, since
// the markup a target often begins with ('<' of "<!-- DISCLAIMER -->") is everywhere in a
// rendition and a search for it would stop at every tag.
std::size_t find_bytes(std::string_view text, std::string_view target, std::size_t start) {
    // The first test keeps the subtraction in the second from wrapping. The target must not be
    // empty, because target[anchor] is read below.
    if (start > text.size() || text.size() - start < target.size()) return std::string_view::npos;
    const std::size_t anchor = search_anchor(target);
    // Beginning at start + anchor ensures that hit - anchor never falls before start.
    for (std::size_t from = start + anchor;;) {
        // A hit whose target would run past the end of the text ends the search, as any later hit
        // would run past it too.
        const std::size_t hit = text.find(target[anchor], from);
        if (hit == std::string_view::npos || hit - anchor > text.size() - target.size())
            return std::string_view::npos;
        if (text.compare(hit - anchor, target.size(), target) == 0) return hit - anchor;
        from = hit + 1;
    }
}

// As text.rfind(target, last): the last occurrence beginning at or before byte `last`,
// by the same anchor as find_bytes. The library's rfind compares the whole target at
// every position from the end; a disclaimer sought near the start of a large rendition
// would cost a comparison per byte.
std::size_t rfind_bytes(std::string_view text, std::string_view target, std::size_t last) {
    if (text.size() < target.size()) return std::string_view::npos;
    // Clamped so that the target fits behind any place tried; this also lets a caller pass npos to
    // mean the end of the text.
    last = std::min(last, text.size() - target.size());
    if (target.empty()) return last;
    const std::size_t anchor = search_anchor(target);
    const char wanted = target[anchor];
    // `end` is one past the last place left to try; the anchor's byte is sought backwards.
    for (std::size_t end = last + 1; end > 0;) {
        // The last place left is end - 1, where the anchor's byte would be at end - 1 + anchor,
        // hence the bound. A hit below anchor would put the target's start before the text.
        const std::size_t hit = find_last_byte(text, end + anchor, wanted);
        if (hit == std::string_view::npos || hit < anchor) return std::string_view::npos;
        const std::size_t at = hit - anchor;
        if (text.compare(at, target.size(), target) == 0) return at;
        end = at;
    }
    return std::string_view::npos;
}

// The first occurrence of `target` (not empty) at or after byte `from` lying within one
// entry.
std::size_t first_within_entry(const Lines& lines, std::string_view target, std::size_t from) {
    const std::string_view text = lines.text();
    const auto find = [&](std::size_t start) { return find_bytes(text, target, start); };
    // After a hit that crosses an entry's end the search resumes at that end, since any start in
    // between would cross it too. With entries "AB" and "CD", the target "BC" hits at 1, fails,
    // and the search goes on from 2.
    for (std::size_t at = find(from); at != std::string_view::npos;) {
        const std::size_t entry = lines.entry_of_byte(at);
        const std::size_t end = lines.entry_end(entry);
        if (at + target.size() <= end) return at;
        at = find(end);
    }
    return std::string_view::npos;
}

// The last occurrence of `target` ending at or before byte `limit` lying within one entry.
std::size_t last_within_entry(const Lines& lines, std::string_view target, std::size_t limit) {
    if (limit < target.size()) return std::string_view::npos;
    const std::string_view text = lines.text();
    for (std::size_t at = rfind_bytes(text, target, limit - target.size());
         at != std::string_view::npos;) {
        const std::size_t entry = lines.entry_of_byte(at);
        if (at + target.size() <= lines.entry_end(entry)) return at;
        // At 0 there is nothing earlier, and at - 1 would wrap to the largest value and restart
        // the search from the end for ever.
        if (at == 0) break;
        // Steps back by one place only, because an earlier start in the same entry may still fit
        // before its end.
        at = rfind_bytes(text, target, at - 1);
    }
    return std::string_view::npos;
}

Position position_at(const Lines& lines, std::size_t offset) {
    const std::size_t entry = lines.entry_of_byte(offset);
    return {entry, lines.column_of(entry, offset)};
}

// The search per entry, for an empty target: every entry holds it, also an empty one.
Position empty_target(const Lines& lines, std::string_view friendly_hint, bool from_start) {
    if (lines.empty()) fail("_get_multi_line_index failed. Failed to get {}", friendly_hint);
    if (from_start) return {0, 0};
    return {lines.size() - 1, lines.entry_chars(lines.size() - 1)};
}

}  // namespace

Position find_position(const Lines& lines, std::u32string_view target,
                       std::string_view friendly_hint, bool from_start) {
    // The search compares stored bytes, so the target is brought into the same form once. A lead
    // byte never looks like a continuation byte, so a hit starts at a character boundary.
    const std::string stored = stored_text(target);
    if (stored.empty()) return empty_target(lines, friendly_hint, from_start);
    const std::size_t at = from_start ? first_within_entry(lines, stored, 0)
                                      : last_within_entry(lines, stored, lines.text().size());
    if (at == std::string_view::npos)
        fail("_get_multi_line_index failed. Failed to get {}", friendly_hint);
    return position_at(lines, at);
}

Position find_from(const Lines& lines, std::u32string_view target, Position from) {
    // The not-found result of an earlier call may be passed in as `from` and gives not found
    // again.
    if (from.line >= lines.size()) return {lines.size(), 0};
    const std::string stored = stored_text(target);
    const std::size_t start = lines.byte_of(from.line, from.column);
    // An empty target is found at `from` itself; going through the byte offset and back pulls a
    // column beyond the entry's end to that end.
    if (stored.empty()) return {from.line, lines.column_of(from.line, start)};
    const std::size_t at = first_within_entry(lines, stored, start);
    if (at == std::string_view::npos) return {lines.size(), 0};
    return position_at(lines, at);
}

Position find_position_before(const Lines& lines, std::u32string_view target,
                              std::string_view friendly_hint, Position limit) {
    const std::string stored = stored_text(target);
    std::size_t at = std::string_view::npos;
    // The part of the limit's own entry in front of the limit is the latest text allowed, so it is
    // searched before the entries ahead of it. An empty target already matches here, at the limit.
    if (limit.line < lines.size()) {
        const std::size_t begin = lines.entry_begin(limit.line);
        const std::size_t end = lines.byte_of(limit.line, limit.column);
        const std::string_view entry = lines.text().substr(begin, end - begin);
        const std::size_t in_entry = rfind_bytes(entry, stored, std::string_view::npos);
        if (in_entry != std::string_view::npos)
            return {limit.line, lines.column_of(limit.line, begin + in_entry)};
    }
    const std::size_t entries = std::min(limit.line, lines.size());
    if (entries > 0) {
        if (stored.empty()) return {entries - 1, lines.entry_chars(entries - 1)};
        at = last_within_entry(lines, stored, lines.entry_end(entries - 1));
    }
    if (at == std::string_view::npos)
        fail("_get_multi_line_index failed. Failed to get {}", friendly_hint);
    return position_at(lines, at);
}

Lines insert_lines(Lines original, const Lines& to_add, std::size_t at_line, std::size_t at_char) {
    if (at_line >= original.size()) fail("Line index at '{}' out of bounds", at_line);
    // A column equal to the entry's length is allowed and leaves an empty second part. A larger
    // one fails here, whereas copy_range and remove_range take it at the entry's end.
    if (at_char > original.entry_chars(at_line)) fail("Char index at '{}' out of bounds", at_char);
    const std::size_t split = original.byte_of(at_line, at_char);
    const std::size_t added = to_add.text_.size();
    original.text_.insert(split, to_add.text_);
    std::vector<std::size_t>& ends = original.ends_;
    // Read before the next line overwrites it. Example: "abcd", "ef" with "X", "Y" put in at (0,
    // 1) has split 1 and added 2; the ends 4, 6 become 1, 2, 3, 6, 8, which is a, X, Y, bcd, ef.
    const std::size_t rest_end = ends[at_line] + added;
    ends[at_line] = split;
    const auto after = ends.begin() + static_cast<std::ptrdiff_t>(at_line) + 1;
    // One slot for each added entry and one for the second part of the split entry, so even an
    // empty `to_add` makes the list one longer. `after` may be invalid from here on; the returned
    // iterator takes its place.
    const auto inserted = ends.insert(after, to_add.ends_.size() + 1, 0);
    auto out = inserted;
    for (const std::size_t end : to_add.ends_) *out++ = end + split;
    *out++ = rest_end;
    // The entries behind the split keep their text and only move by the bytes added.
    for (; out != ends.end(); ++out) *out += added;
    return original;
}

Lines copy_range(const Lines& lines, std::size_t start_line_idx, std::size_t start_char_idx,
                 std::size_t end_line_idx, std::size_t end_char_idx) {
    check_end_line(lines, end_line_idx);
    check_order(lines, start_line_idx, start_char_idx, end_line_idx, end_char_idx);
    const std::size_t from = lines.byte_of(start_line_idx, start_char_idx);
    const std::size_t to = lines.byte_of(end_line_idx, end_char_idx);
    Lines out;
    out.text_ = lines.text_.substr(from, to - from);
    out.ends_.reserve(end_line_idx - start_line_idx + 1);
    // Entries before the last run to their own end, and the last stops at `to`. From "abcd", "ef",
    // "ghi", the range (0, 1) to (2, 1) has from 1 and to 7, giving "bcdefg" with ends 3, 5, 6.
    // Equal positions give one empty entry.
    for (std::size_t i = start_line_idx; i < end_line_idx; ++i)
        out.ends_.push_back(lines.ends_[i] - from);
    out.ends_.push_back(to - from);
    return out;
}

Lines remove_range(Lines lines, std::size_t start_line_idx, std::size_t start_char_idx,
                   std::size_t end_line_idx, std::size_t end_char_idx) {
    check_end_line(lines, end_line_idx);
    check_order(lines, start_line_idx, start_char_idx, end_line_idx, end_char_idx);
    const std::size_t from = lines.byte_of(start_line_idx, start_char_idx);
    const std::size_t to = lines.byte_of(end_line_idx, end_char_idx);
    const std::size_t cut = to - from;
    lines.text_.erase(from, cut);
    std::vector<std::size_t>& ends = lines.ends_;
    const auto at = [&ends](std::size_t index) {
        return ends.begin() + static_cast<std::ptrdiff_t>(index);
    };
    // Taken before the ends are inserted or erased, while end_line_idx still names the right one.
    // Cutting (0, 1) to (2, 1) from "abcd", "ef", "ghi" removes 6 bytes, so this is 9 - 6 = 3, and
    // the ends become 1, 3 for "a", "hi".
    const std::size_t rest_end = ends[end_line_idx] - cut;
    // The two parts of the cut entries stay two entries.
    if (start_line_idx == end_line_idx) {
        // A cut inside one entry makes two of it, so the list grows by one, even when the cut is
        // empty.
        ends.insert(at(start_line_idx + 1), 0);
    } else {
        // Drops the ends of the entries in between; for neighbouring entries the range is empty
        // and the count stays the same.
        ends.erase(at(start_line_idx + 2), at(end_line_idx + 1));
    }
    ends[start_line_idx] = from;
    ends[start_line_idx + 1] = rest_end;
    for (auto it = at(start_line_idx + 2); it != ends.end(); ++it) *it -= cut;
    return lines;
}

bool contains_disclaimer(const Lines& lines) {
    // The match is case-sensitive, and a word divided between two entries does not count.
    return first_within_entry(lines, stored_text(kDisclaimerWord), 0) != std::string_view::npos;
}

std::u32string join_lines(const Lines& lines) {
    const std::string_view stored = lines.text();
    std::u32string text;
    text.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size();) text.push_back(next_stored(stored, i));
    return text;
}

Lines split_lines(std::u32string_view text) {
    Lines out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto nl = text.find(U'\n', begin);
        // The '\n' stays with the entry it ends, so joining the entries gives the text back.
        // "a\nb" gives "a\n" and "b", while "a\n" gives a single entry.
        const std::size_t end = nl == std::u32string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

}  // namespace brimlox
