#include "rules_htm.hpp"

#include <optional>
#include <string>
#include <utility>

#include "errors.hpp"
#include "html_body_finder.hpp"
#include "html_styles.hpp"
#include "logger.hpp"
#include "unicode.hpp"

namespace brimlox {

namespace {

// An old disclaimer: from the marker to the body end tag.
struct OldDisclaimer {
    Position start;
    Position end;
    // The tokenizer read the marker's '<' as the opening of something (as it does for a
    // marker this tool wrote: a comment in the body's text).
    bool marker_opens = false;
};

// The old disclaimer of a list without empty entries. Without a marker the disclaimer
// word belongs to a custom disclaimer, and that failure comes first; with one, the search
// for the first marker ("Disclaimer start in htm lines.") cannot fail, so one pass serves
// both.
OldDisclaimer old_disclaimer(const Lines& filtered) {
    const Position found = find_from(filtered, kHtmDisclaimerMarker, {0, 0});
    std::optional<Position> start;
    if (found.line < filtered.size()) start = found;
    if (!start) {
        fail(
            "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present "
            "(htm).");
    }
    HtmlBodyFinder finder;
    finder.watch_offset(filtered.byte_of(start->line, start->column));
    const Position end = find_body_end_tag_entry(filtered, "Disclaimer end in htm lines.", finder);
    return {*start, end, finder.watched_offset_opened()};
}

constexpr std::string_view kInsertHint = "body closing tag in htm lines when inserting disclaimer.";

}  // namespace

Lines grab_disclaimer_htm(const DisclaimerFile& file) {
    return extract_disclaimer_htm(file.lines, file.path);
}

Lines extract_disclaimer_htm(const Lines& disclaimer_lines, const std::string& file_path) {
    const Position start = find_body_content_start_entry(
        disclaimer_lines,
        format_message("body opening tag in disclaimer htm file at {}", file_path));
    const Position end = find_body_end_tag_entry(
        disclaimer_lines,
        format_message("body closing tag in disclaimer htm file at {}", file_path));
    // Fails as the copy fails when the end tag stands in front of the content.
    copy_range(disclaimer_lines, start.line, start.column, end.line, end.column);
    // The set's style blocks, body and rendering mode stay behind: what they give the
    // content goes with it.
    const auto offset = [&disclaimer_lines](Position at) {
        std::size_t chars = at.column;
        for (std::size_t entry = 0; entry < at.line; ++entry)
            chars += disclaimer_lines.entry_chars(entry);
        return chars;
    };
    StyledContent styled =
        inline_set_styles(join_lines(disclaimer_lines), offset(start), offset(end));
    for (const std::u32string& what : styled.not_carried) {
        LOG_WARNING(format_message(
            "The disclaimer set's file {} holds {}, which the disclaimer cannot take into "
            "signatures: there it may look otherwise than in the set.",
            file_path, utf8_encode(what)));
    }
    Lines body{kHtmDisclaimerMarker};
    body.append(to_character_references(split_lines(styled.content)));
    return body;
}

Lines to_character_references(const Lines& lines) {
    const std::string_view stored = lines.text();
    std::string escaped;
    escaped.reserve(stored.size());
    std::vector<std::size_t> ends;
    ends.reserve(lines.size());
    std::size_t i = 0;
    for (std::size_t entry = 0; entry < lines.size(); ++entry) {
        while (i < lines.entry_end(entry)) {
            const char32_t c = next_stored(stored, i);
            if (c <= 0x7F) {
                escaped.push_back(static_cast<char>(c));
                continue;
            }
            escaped += "&#";
            escaped += std::to_string(static_cast<unsigned long>(c));
            escaped.push_back(';');
        }
        ends.push_back(escaped.size());
    }
    return Lines::from_text(std::move(escaped), std::move(ends));
}

Lines remove_old_disclaimer_htm(Lines htm_lines) {
    // The empty entries splicing leaves go first: the list a removal hands on holds none.
    htm_lines.drop_empty_entries();
    const OldDisclaimer old = old_disclaimer(htm_lines);
    return remove_range(std::move(htm_lines), old.start.line, old.start.column, old.end.line,
                        old.end.column);
}

Lines replace_disclaimer_htm(Lines htm_lines, const Lines& disclaimer_lines_htm) {
    htm_lines.drop_empty_entries();
    const OldDisclaimer old = old_disclaimer(htm_lines);
    const std::size_t cut = htm_lines.byte_of(old.start.line, old.start.column);
    Lines rest = remove_range(std::move(htm_lines), old.start.line, old.start.column, old.end.line,
                              old.end.column);
    if (!old.marker_opens) return insert_new_disclaimer_htm(std::move(rest), disclaimer_lines_htm);
    // The text in front of the cut is as it was, and the tokenizer, which keeps no state
    // from one opening '<' to the next, read one at the marker: it reads what follows the
    // cut as it read the old text from its last body end tag on. So that tag, still the
    // last, now opens at the cut, and the second pass over the text is not needed.
    const std::size_t entry = rest.entry_of_byte(cut);
    const std::size_t column = rest.column_of(entry, cut);
    return insert_lines(std::move(rest), disclaimer_lines_htm, entry, column);
}

Lines insert_new_disclaimer_htm(Lines signature_lines_htm, const Lines& disclaimer_lines_htm) {
    const Position at = find_body_end_tag_entry(signature_lines_htm, kInsertHint);
    return insert_lines(std::move(signature_lines_htm), disclaimer_lines_htm, at.line, at.column);
}

}  // namespace brimlox
