#include <utility>

#include "errors.hpp"
#include "rules.hpp"

namespace brimlox {

namespace {

constexpr std::u32string_view kParagraphMark = U"\\par";
constexpr std::u32string_view kClosingBrace = U"}";

// The first closing brace after the list's last paragraph mark. The search runs to
// the end of the list: word processors commonly end the file with its final brace
// and no newline, and that brace counts. It is the first brace of the tail that
// `_extract_from_lines` would cut from the mark to the end, searched in place.
Position brace_after_last_paragraph(const Lines& lines, std::string_view par_hint,
                                    std::string_view brace_hint) {
    const Position par = _get_multiline_index(lines, kParagraphMark, par_hint, SEARCH_FROM_END);
    const Position brace = find_from(lines, kClosingBrace, par);
    if (brace.line < lines.size()) return brace;
    fail("_get_multi_line_index failed. Failed to get {}", brace_hint);
}

// The last paragraph mark lying wholly in front of `word`.
Position disclaimer_start(const Lines& lines, Position word, std::string_view hint) {
    return _get_multiline_index_before(lines, kParagraphMark, hint, word);
}

// From the paragraph mark in front of the disclaimer word through the brace after the
// last paragraph mark.
std::pair<Position, Position> old_disclaimer(const Lines& rtf_lines) {
    const Position word =
        _get_multiline_index(rtf_lines, DISCLAIMER_WORD, "Disclaimer tag in rtf lines.");
    const Position start = disclaimer_start(rtf_lines, word, "Disclaimer start in rtf lines.");
    const Position end = brace_after_last_paragraph(rtf_lines, "last par in rtf lines.",
                                                    "Disclaimer end in rtf lines.");
    return {start, {end.line, end.column + 1}};
}

Position insertion_point(const Lines& signature_lines_rtf) {
    return brace_after_last_paragraph(signature_lines_rtf,
                                      "last par in rtf lines when inserting disclaimer.",
                                      "closing bracket in rtf lines when inserting disclaimer.");
}

}  // namespace

Lines _grab_disclaimer_rtf(const DisclaimerFile& file) {
    const Lines& lines = file.lines;
    const std::string& file_path = file.path;
    const Position word = _get_multiline_index(
        lines, DISCLAIMER_WORD, format_message("Disclaimer tag in rtf file at {}", file_path));
    const Position start = disclaimer_start(
        lines, word,
        format_message("last par before disclaimer start in rtf file at {}", file_path));
    const Position end = brace_after_last_paragraph(
        lines, format_message("last par in rtf file at {}", file_path),
        format_message("closing bracket in rtf lines up to last par at {}", file_path));
    Lines block = _extract_from_lines(lines, start.line, start.column, end.line, end.column + 1);
    // With the word behind that brace the block would not hold it: no later run could find
    // the disclaimer it inserted, and each run would add one more.
    _get_multiline_index(
        block, DISCLAIMER_WORD,
        format_message("Disclaimer tag in rtf file at {} in front of the closing bracket after "
                       "the last par",
                       file_path));
    return block;
}

Lines _remove_old_disclaimer_rtf(Lines rtf_lines) {
    const auto [start, end] = old_disclaimer(rtf_lines);
    return _remove_content(std::move(rtf_lines), start.line, start.column, end.line, end.column);
}

Lines _insert_new_disclaimer_rtf(Lines signature_lines_rtf, const Lines& disclaimer_lines_rtf) {
    const Position at = insertion_point(signature_lines_rtf);
    return _insert_into(std::move(signature_lines_rtf), disclaimer_lines_rtf, at.line, at.column);
}

}  // namespace brimlox
