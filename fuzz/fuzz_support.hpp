// Helpers shared by the fuzz targets: taking an input apart, and the checks that turn
// a broken promise into a crash that libFuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "errors.hpp"

namespace brimlox::fuzz {

[[noreturn]] inline void violated(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// Runs `step`; true when it finished, false when it raised one of the system's own
// failures. Any other exception is a defect: the tool would end with exit code 1.
template <typename Step>
bool succeeds(Step&& step) {
    try {
        step();
        return true;
    } catch (const Failure&) {
        return false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "not a Failure: %s: %s\n", typeid(e).name(), e.what());
    } catch (...) {
        std::fprintf(stderr, "not a Failure: an exception of unknown type\n");
    }
    std::fflush(stderr);
    std::abort();
}

// Prints bytes readably, for the report of a broken check.
inline void dump(const char* label, std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu bytes): \"", label, bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\n') {
            std::fputs("\\n", stderr);
        } else if (b == '\r') {
            std::fputs("\\r", stderr);
        } else if (b == '"' || b == '\\') {
            std::fprintf(stderr, "\\%c", b);
        } else if (b >= 0x20 && b < 0x7F) {
            std::fputc(b, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", b);
        }
    }
    std::fputs("\"\n", stderr);
}

// Takes numbers from the front of the input; the remainder is the payload.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t take_byte() {
        if (bytes_.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return b;
    }
    bool take_bool() { return (take_byte() & 1) != 0; }
    // A number from 0 to `max`, both included.
    std::size_t take_index(std::size_t max) {
        const std::size_t raw = static_cast<std::size_t>(take_byte()) << 8 | take_byte();
        return raw % (max + 1);
    }
    // Bytes up to the next `separator` (dropped), or the rest when there is none.
    std::string_view take_until(char separator) {
        const auto at = bytes_.find(separator);
        const std::string_view piece = bytes_.substr(0, at);
        bytes_.remove_prefix(at == std::string_view::npos ? bytes_.size() : at + 1);
        return piece;
    }
    std::string_view rest() {
        const std::string_view all = bytes_;
        bytes_ = {};
        return all;
    }
    bool empty() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

}  // namespace brimlox::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::brimlox::fuzz::violated(#condition, __FILE__, __LINE__))
