// The search and splice operations of line lists against the plain-text model they
// stand for: every result is the same text as cutting and pasting the joined string, and
// every refusal is one of the system's failures for a position that truly lies outside.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "documents.hpp"
#include "fuzz_support.hpp"

using namespace brimlox;

namespace {

// Entries separated by 0x00 bytes (empty ones included, as splicing leaves them); each
// byte is one character, so '\n', '\r' and the marker's characters all occur.
Lines take_lines(fuzz::Input& in, std::size_t max_entries) {
    Lines lines;
    const std::string_view block = in.take_until('\x01');
    std::size_t begin = 0;
    while (begin <= block.size() && lines.size() < max_entries) {
        const auto at = std::min(block.find('\0', begin), block.size());
        std::u32string entry;
        for (const char c : block.substr(begin, at - begin)) entry += static_cast<unsigned char>(c);
        lines.push_back(std::move(entry));
        begin = at + 1;
    }
    return lines;
}

// Offset of a position in the joined text, its column taken at the entry's end when beyond.
std::size_t offset_of(const Lines& lines, std::size_t line, std::size_t column) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < line; ++i) offset += lines[i].size();
    return offset + std::min(column, lines[line].size());
}

void check_insert(fuzz::Input& in, const Lines& lines, const Lines& to_add) {
    const std::size_t line = in.take_index(lines.size() + 1);
    const std::size_t column = in.take_index(line < lines.size() ? lines[line].size() + 1 : 3);
    Lines out;
    const bool ok = fuzz::succeeds([&] { out = insert_lines(lines, to_add, line, column); });
    const bool inside = line < lines.size() && column <= lines[line].size();
    FUZZ_CHECK(ok == inside);
    if (!ok) return;
    FUZZ_CHECK(out.size() == lines.size() + to_add.size() + 1);
    const std::u32string text = join_lines(lines);
    const std::size_t at = offset_of(lines, line, column);
    FUZZ_CHECK(join_lines(out) == text.substr(0, at) + join_lines(to_add) + text.substr(at));
}

void check_cut(fuzz::Input& in, const Lines& lines) {
    const std::size_t sl = in.take_index(lines.size() + 1);
    const std::size_t sc = in.take_index(sl < lines.size() ? lines[sl].size() + 2 : 3);
    const std::size_t el = in.take_index(lines.size() + 1);
    const std::size_t ec = in.take_index(el < lines.size() ? lines[el].size() + 2 : 3);
    Lines extracted;
    Lines removed;
    const bool got = fuzz::succeeds([&] { extracted = copy_range(lines, sl, sc, el, ec); });
    const bool cut = fuzz::succeeds([&] { removed = remove_range(lines, sl, sc, el, ec); });
    FUZZ_CHECK(got == cut);
    const bool ordered =
        el < lines.size() && sl <= el &&
        (sl < el || std::min(sc, lines[sl].size()) <= std::min(ec, lines[el].size()));
    FUZZ_CHECK(got == ordered);
    if (!got) return;
    const std::u32string text = join_lines(lines);
    const std::size_t from = offset_of(lines, sl, sc);
    const std::size_t to = offset_of(lines, el, ec);
    FUZZ_CHECK(join_lines(extracted) == text.substr(from, to - from));
    FUZZ_CHECK(join_lines(removed) == text.substr(0, from) + text.substr(to));
    FUZZ_CHECK(extracted.size() == el - sl + 1);
    FUZZ_CHECK(removed.size() == lines.size() - (el - sl) + 1);
}

void check_search(const Lines& lines, const std::u32string& target, bool from_start) {
    Position at;
    const bool found =
        fuzz::succeeds([&] { at = find_position(lines, target, "target", from_start); });
    const bool anywhere = std::any_of(lines.begin(), lines.end(), [&](const std::u32string& e) {
        return e.find(target) != std::u32string::npos;
    });
    FUZZ_CHECK(found == anywhere);
    if (!found) return;
    FUZZ_CHECK(lines[at.line].compare(at.column, target.size(), target) == 0);
    // Nothing nearer the side the search starts from.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto hit = from_start ? lines[i].find(target) : lines[i].rfind(target);
        if (hit == std::u32string::npos) continue;
        if (from_start) {
            FUZZ_CHECK(i > at.line || (i == at.line && hit == at.column));
        } else {
            FUZZ_CHECK(i < at.line || (i == at.line && hit == at.column));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const bool from_start = in.take_bool();
    const Lines lines = take_lines(in, 64);
    const Lines to_add = take_lines(in, 8);
    std::u32string target;
    for (const char c : in.take_until('\x01')) target += static_cast<unsigned char>(c);

    check_insert(in, lines, to_add);
    check_cut(in, lines);
    if (!target.empty()) check_search(lines, target, from_start);
    check_search(lines, std::u32string(kDisclaimerWord), from_start);
    const std::u32string text = join_lines(lines);
    const Lines split = split_lines(text);
    FUZZ_CHECK(join_lines(split) == text);
    for (std::size_t i = 0; i < split.size(); ++i) {
        FUZZ_CHECK(!split[i].empty());
        const auto nl = split[i].find(U'\n');
        FUZZ_CHECK(nl == std::u32string::npos ? i + 1 == split.size() : nl + 1 == split[i].size());
    }
    // The word holds no newline, so in whole lines no occurrence can span two entries.
    const bool anywhere = text.find(kDisclaimerWord) != std::u32string::npos;
    FUZZ_CHECK(contains_disclaimer(split) == anywhere);
    if (contains_disclaimer(lines)) FUZZ_CHECK(anywhere);
    return 0;
}
