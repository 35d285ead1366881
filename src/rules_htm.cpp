#include "rules_htm.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "documents_io.hpp"
#include "errors.hpp"
#include "html_body_finder.hpp"

namespace brimlox {

namespace {

// The entry and column holding the character at a line and column of the joined text.
// For whole lines the two are the same. After a removal the list holds pieces of lines,
// and when the cut has changed which body end tag is the last (a comment opened in front
// of the marker now runs on past the old one), a line of the text that the tag stands on
// may begin in an earlier entry than the tag's.
Position entry_position(const Lines& lines, Position in_text) {
    std::size_t line = 0;
    std::size_t column = 0;  // of that text line, where the piece being looked at begins
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u32string& entry = lines[i];
        for (std::size_t from = 0; from < entry.size();) {
            const std::size_t newline = entry.find(U'\n', from);
            const std::size_t end = newline == std::u32string::npos ? entry.size() : newline + 1;
            if (line == in_text.line && in_text.column < column + (end - from))
                return {i, from + (in_text.column - column)};
            if (newline == std::u32string::npos) {
                column += end - from;
            } else {
                ++line;
                column = 0;
            }
            from = end;
        }
    }
    return in_text;
}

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
    const bool has_marker =
        std::any_of(htm_lines.begin(), htm_lines.end(), [](const std::u32string& entry) {
            return entry.find(HTM_DISCLAIMER_TAG) != std::u32string::npos;
        });
    if (!has_marker) {
        fail(
            "Cannot remove disclaimer from Signature. It appears a custom disclaimer is present "
            "(htm).");
    }
    // Positions below count lines of the text, which match entries only once the empty
    // entries splicing leaves are gone. A list as read from a file has none and is used as
    // it is: copying a large rendition's entries costs more than the rest of the removal.
    const auto is_empty = [](const std::u32string& entry) { return entry.empty(); };
    const bool has_empty = std::any_of(htm_lines.begin(), htm_lines.end(), is_empty);
    Lines without_empty;
    if (has_empty) {
        std::remove_copy_if(htm_lines.begin(), htm_lines.end(), std::back_inserter(without_empty),
                            is_empty);
    }
    const Lines& filtered = has_empty ? without_empty : htm_lines;
    const Position start = _get_multiline_index(
        filtered, HTM_DISCLAIMER_TAG, "Disclaimer start in htm lines.", SEARCH_FROM_START);
    const Position end =
        _get_multiline_index_for_body_close_tag(filtered, "Disclaimer end in htm lines.");
    return _remove_content(filtered, start.line, start.column, end.line, end.column);
}

Lines _insert_new_disclaimer_htm(const Lines& signature_lines_htm,
                                 const Lines& disclaimer_lines_htm) {
    const Position in_text = _get_multiline_index_for_body_close_tag(
        signature_lines_htm, "body closing tag in htm lines when inserting disclaimer.");
    const Position at = entry_position(signature_lines_htm, in_text);
    return _insert_into(signature_lines_htm, disclaimer_lines_htm, at.line, at.column);
}

}  // namespace brimlox
