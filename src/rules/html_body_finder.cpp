#include "html_body_finder.hpp"

#include "errors.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

// The tokenizer counts lines from 1; a location counts them from 0.
TagLocation location_of(HtmlTokenizer::TextPoint point) {
    return {static_cast<std::ptrdiff_t>(point.line) - 1, static_cast<std::ptrdiff_t>(point.column)};
}

bool is_missing(const TagLocation& location) {
    return location.line == -1 || location.column == -1;
}

TextLinePosition position_of(const TagLocation& location) {
    return {static_cast<std::size_t>(location.line), static_cast<std::size_t>(location.column)};
}

}  // namespace

void HtmlBodyFinder::handle_starttag(std::u32string_view name, TextPoint at, TextPoint end) {
    if (name != U"body") return;
    start_body_location_ = location_of(at);
    start_body_content_location_ = location_of(end);
    start_body_content_offset_ = end.offset;
}

void HtmlBodyFinder::handle_endtag(std::u32string_view name, TextPoint at) {
    if (name != U"body") return;
    end_body_location_ = location_of(at);
    end_body_offset_ = at.offset;
}

namespace {

// The finder fed with the text of `lines`, failing naming `friendly_hint` when it has no
// body end tag.
void find_body_close_tag(HtmlBodyFinder& finder, const Lines& lines,
                         std::string_view friendly_hint) {
    finder.feed_utf8(lines.text());
    if (is_missing(finder.end_body_location())) {
        fail("_get_multiline_index_for_body_tag failed. Failed to get {}", friendly_hint);
    }
}

// The finder fed with the text of `lines`, failing naming `friendly_hint` when it has no
// body start tag.
void find_body_open_tag(HtmlBodyFinder& finder, const Lines& lines,
                        std::string_view friendly_hint) {
    finder.feed_utf8(lines.text());
    if (is_missing(finder.start_body_location())) {
        fail("_get_multiline_index_for_body_tag failed for body tag start. Failed to get {}",
             friendly_hint);
    }
    // The content begins where the tokenizer ended the tag, not at the first '>' after its
    // '<': a '>' inside a quoted attribute value (title="a > b") does not end the tag.
    // The tokenizer reports a start tag only once it has read the '>' that closes it, so
    // this holds whenever the tag was seen; kept so a tag without an end can never pass.
    if (is_missing(finder.start_body_content_location())) {
        fail("_get_multi_line_index failed. Failed to get {}", "html body closing sign");
    }
}

// The entry of `lines` holding the character at `offset` (in characters of its text), and
// the column there; the end of the last entry for the end of the text.
Position entry_position(const Lines& lines, std::size_t offset) {
    const std::size_t at = utf8_offset_of(lines.text(), offset);
    if (at < lines.text().size()) {
        const std::size_t entry = lines.entry_of_byte(at);
        return {entry, lines.column_of(entry, at)};
    }
    if (lines.empty()) return {0, 0};
    return {lines.size() - 1, lines.entry_chars(lines.size() - 1)};
}

}  // namespace

TextLinePosition find_body_content_start(const Lines& lines, std::string_view friendly_hint) {
    HtmlBodyFinder finder;
    find_body_open_tag(finder, lines, friendly_hint);
    return position_of(finder.start_body_content_location());
}

Position find_body_content_start_entry(const Lines& lines, std::string_view friendly_hint) {
    HtmlBodyFinder finder;
    find_body_open_tag(finder, lines, friendly_hint);
    return entry_position(lines, finder.start_body_content_offset());
}

TextLinePosition find_body_end_tag(const Lines& lines, std::string_view friendly_hint) {
    HtmlBodyFinder finder;
    find_body_close_tag(finder, lines, friendly_hint);
    return position_of(finder.end_body_location());
}

Position find_body_end_tag_entry(const Lines& lines, std::string_view friendly_hint) {
    HtmlBodyFinder finder;
    return find_body_end_tag_entry(lines, friendly_hint, finder);
}

Position find_body_end_tag_entry(const Lines& lines, std::string_view friendly_hint,
                                 HtmlBodyFinder& finder) {
    find_body_close_tag(finder, lines, friendly_hint);
    // The '<' is a character of the text, so some entry holds it.
    return entry_position(lines, finder.end_body_offset());
}

}  // namespace brimlox
