#include <utility>

#include "documents_io.hpp"
#include "rules.hpp"

namespace brimlox {

namespace {

bool is_blank_entry(const std::u32string& entry) { return entry.empty() || entry == U"\n"; }

// The first line that goes: the disclaimer word's, or the blank line right above it.
std::size_t cut_line(const Lines& txt_lines) {
    const Position word =
        _get_multiline_index(txt_lines, DISCLAIMER_WORD, "Disclaimer tag in txt lines.");
    std::size_t cut = word.line;
    // One blank line above the disclaimer belongs to it.
    if (cut > 0 && is_blank_entry(txt_lines[cut - 1])) --cut;
    return cut;
}

}  // namespace

Lines _grab_disclaimer_txt(const std::string& file_path) {
    const Lines lines = read_disclaimer_file(file_path);
    const Position word =
        _get_multiline_index(lines, DISCLAIMER_WORD, "Disclaimer tag in txt grab disclaimer.");
    Lines out;
    out.reserve(lines.size() - word.line + 1);
    out.emplace_back(U"\n");
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(word.line), lines.end());
    return out;
}

Lines _remove_old_disclaimer_txt(const Lines& txt_lines) {
    const std::size_t cut = cut_line(txt_lines);
    return Lines(txt_lines.begin(), txt_lines.begin() + static_cast<std::ptrdiff_t>(cut));
}

Lines _remove_old_disclaimer_txt(Lines&& txt_lines) {
    const std::size_t cut = cut_line(txt_lines);
    txt_lines.erase(txt_lines.begin() + static_cast<std::ptrdiff_t>(cut), txt_lines.end());
    return std::move(txt_lines);
}

Lines _insert_new_disclaimer_txt(const Lines& signature_lines_txt,
                                 const Lines& disclaimer_lines_txt) {
    return _insert_new_disclaimer_txt(Lines(signature_lines_txt), disclaimer_lines_txt);
}

Lines _insert_new_disclaimer_txt(Lines&& signature_lines_txt, const Lines& disclaimer_lines_txt) {
    Lines signature = std::move(signature_lines_txt);
    if (signature.empty()) signature.emplace_back();
    // The insertion goes in front of the last line's final newline; a last line
    // without one gets one first, so none of its characters is split off.
    std::u32string& last = signature.back();
    if (!last.empty() && last.back() != U'\n') last += U'\n';
    const std::size_t column = last.empty() ? 0 : last.size() - 1;
    const std::size_t line = signature.size() - 1;
    return _insert_into(std::move(signature), disclaimer_lines_txt, line, column);
}

}  // namespace brimlox
