#include "rules_htm.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "documents_io.hpp"
#include "errors.hpp"
#include "html_body_finder.hpp"

namespace brimlox {

namespace {

bool is_empty(const std::u32string& entry) { return entry.empty(); }

// From the marker to the body end tag, in a list without empty entries. Without a marker
// the disclaimer word belongs to a custom disclaimer, and that failure comes first; with
// one, the search for the first marker ("Disclaimer start in htm lines.") cannot fail, so
// one pass serves both.
std::pair<Position, Position> old_disclaimer(const Lines& filtered) {
    std::optional<Position> start;
    for (std::size_t i = 0; i < filtered.size() && !start; ++i) {
        const std::size_t at = filtered[i].find(HTM_DISCLAIMER_TAG);
        if (at != std::u32string::npos) start = Position{i, at};
    }
    if (!start) {
        fail(
            "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present "
            "(htm).");
    }
    const Position end =
        _get_multiline_index_for_body_close_tag(filtered, "Disclaimer end in htm lines.");
    return {*start, end};
}

constexpr std::string_view kInsertHint = "body closing tag in htm lines when inserting disclaimer.";

}  // namespace

Lines _grab_disclaimer_htm(const std::string& file_path) {
    // Read as a disclaimer file: editors save it as UTF-8 without a mark.
    return _extract_disclaimer_htm(read_disclaimer_file(file_path), file_path);
}

Lines _extract_disclaimer_htm(const Lines& disclaimer_lines, const std::string& file_path) {
    const Position start = _get_multiline_index_for_body_start_tag(
        disclaimer_lines,
        format_message("body opening tag in disclaimer htm file at {}", file_path));
    const Position end = _get_multiline_index_for_body_close_tag(
        disclaimer_lines,
        format_message("body closing tag in disclaimer htm file at {}", file_path));
    Lines body = _to_character_references(
        _extract_from_lines(disclaimer_lines, start.line, start.column, end.line, end.column));
    body.insert(body.begin(), std::u32string(HTM_DISCLAIMER_TAG));
    return body;
}

Lines _to_character_references(const Lines& lines) {
    Lines out;
    out.reserve(lines.size());
    for (const std::u32string& entry : lines) {
        std::u32string escaped;
        escaped.reserve(entry.size());
        for (const char32_t c : entry) {
            if (c <= 0x7F) {
                escaped.push_back(c);
                continue;
            }
            escaped += U"&#";
            for (const char digit : std::to_string(static_cast<unsigned long>(c))) {
                escaped.push_back(static_cast<char32_t>(digit));
            }
            escaped.push_back(U';');
        }
        out.push_back(std::move(escaped));
    }
    return out;
}

Lines _remove_old_disclaimer_htm(const Lines& htm_lines) {
    // Positions below count lines of the text, which match entries only once the empty
    // entries splicing leaves are gone. A list as read from a file has none and is used as
    // it is: copying a large rendition's entries costs more than the rest of the removal.
    const bool has_empty = std::any_of(htm_lines.begin(), htm_lines.end(), is_empty);
    Lines without_empty;
    if (has_empty) {
        std::remove_copy_if(htm_lines.begin(), htm_lines.end(), std::back_inserter(without_empty),
                            is_empty);
    }
    const Lines& filtered = has_empty ? without_empty : htm_lines;
    const auto [start, end] = old_disclaimer(filtered);
    return _remove_content(filtered, start.line, start.column, end.line, end.column);
}

Lines _remove_old_disclaimer_htm(Lines&& htm_lines) {
    std::erase_if(htm_lines, is_empty);
    const auto [start, end] = old_disclaimer(htm_lines);
    return _remove_content(std::move(htm_lines), start.line, start.column, end.line, end.column);
}

Lines _insert_new_disclaimer_htm(const Lines& signature_lines_htm,
                                 const Lines& disclaimer_lines_htm) {
    const Position at = _get_body_close_tag_entry(signature_lines_htm, kInsertHint);
    return _insert_into(signature_lines_htm, disclaimer_lines_htm, at.line, at.column);
}

Lines _insert_new_disclaimer_htm(Lines&& signature_lines_htm, const Lines& disclaimer_lines_htm) {
    const Position at = _get_body_close_tag_entry(signature_lines_htm, kInsertHint);
    return _insert_into(std::move(signature_lines_htm), disclaimer_lines_htm, at.line, at.column);
}

}  // namespace brimlox
