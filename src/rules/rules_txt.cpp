#include <utility>

#include "rules.hpp"

namespace brimlox {

namespace {

bool is_blank_entry(const Lines& lines, std::size_t i) {
    const std::string_view entry = lines.entry_text(i);
    return entry.empty() || entry == "\n";
}

// The first line that goes: the disclaimer word's, or the blank line right above it.
std::size_t cut_line(const Lines& txt_lines) {
    const Position word = find_position(txt_lines, kDisclaimerWord, "Disclaimer tag in txt lines.");
    std::size_t cut = word.line;
    // One blank line above the disclaimer belongs to it.
    if (cut > 0 && is_blank_entry(txt_lines, cut - 1)) --cut;
    return cut;
}

}  // namespace

Lines grab_disclaimer_txt(const DisclaimerFile& file) {
    const Lines& lines = file.lines;
    const Position word =
        find_position(lines, kDisclaimerWord, "Disclaimer tag in txt grab disclaimer.");
    Lines out{U"\n"};
    out.append(
        copy_range(lines, word.line, 0, lines.size() - 1, lines.entry_chars(lines.size() - 1)));
    return out;
}

Lines remove_old_disclaimer_txt(Lines txt_lines) {
    txt_lines.truncate(cut_line(txt_lines));
    return txt_lines;
}

Lines insert_new_disclaimer_txt(Lines signature_lines_txt, const Lines& disclaimer_lines_txt) {
    Lines signature = std::move(signature_lines_txt);
    if (signature.empty()) signature.emplace_back();
    // The insertion goes in front of the last line's final newline; a last line
    // without one gets one first, so none of its characters is split off.
    const std::size_t line = signature.size() - 1;
    const std::string_view last = signature.entry_text(line);
    if (!last.empty() && last.back() != '\n') signature.back() += U"\n";
    const std::size_t chars = signature.entry_chars(line);
    const std::size_t column = chars == 0 ? 0 : chars - 1;
    return insert_lines(std::move(signature), disclaimer_lines_txt, line, column);
}

}  // namespace brimlox
