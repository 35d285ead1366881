// Helpers for tests on line lists: literals in UTF-8, readable output, failure texts.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

#include "document_codecs.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "file_contents.hpp"
#include "file_reports.hpp"
#include "rules.hpp"
#include "test_support.hpp"

namespace brimlox::test {

// A file read and decoded as the tool decodes what it reads; a file that cannot be read
// gives the system's failure unchanged.
inline Document read_document(const std::string& file_path, ReadRule rule = ReadRule::Rendition) {
    return decode_document(platform::read_file_bytes(file_path), file_path, rule);
}

// A line list written back as a rendition: the whole text encoded first, so that a
// character the encoding lacks fails before the file is touched, then the file replaced.
inline void write_document(const std::string& file_path, const Lines& lines,
                           TextEncoding encoding) {
    const std::string bytes = encode_document(lines, encoding);
    platform::replace_file_atomically(file_path, bytes, log_written_in_place);
}

// A signature rendition's line list.
inline Lines read_rendition_lines(const std::string& file_path) {
    return read_document(file_path).lines;
}

// A file of a disclaimer set, read as a run reads the set.
inline DisclaimerFile load_disclaimer_file(const std::string& path) {
    return decode_disclaimer_file(platform::read_file_bytes(path), path);
}

inline Lines lines(std::initializer_list<std::string> entries) {
    Lines out;
    for (const auto& e : entries) out.push_back(u32(e));
    return out;
}

// [«a↵», «b»] as in the notes on line lists, for failure output.
inline std::string show(const Lines& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\xC2\xAB";
        for (char32_t c : list[i]) out += c == U'\n' ? std::string("\xE2\x86\xB5") : u8({c});
        out += "\xC2\xBB";
    }
    return out + "]";
}

inline std::string show(const Position& p) {
    return "(" + std::to_string(p.line) + ", " + std::to_string(p.column) + ")";
}

// What `action` returns, shown, or the message of the Failure it raises.
template <typename F>
std::string outcome(F&& action) {
    try {
        return show(action());
    } catch (const Failure& f) {
        return std::string("failure: ") + f.what();
    }
}

// The message of the Failure `action` raises, or "(no failure)".
template <typename F>
std::string failure_message(F&& action) {
    try {
        action();
    } catch (const Failure& f) {
        return f.what();
    }
    return "(no failure)";
}

}  // namespace brimlox::test
