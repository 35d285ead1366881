// Helpers for tests on line lists: literals in UTF-8, readable output, failure texts.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

#include "documents.hpp"
#include "errors.hpp"
#include "test_support.hpp"

namespace brimlox::test {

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
