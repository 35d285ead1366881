#include "codepage.hpp"

#include <string>

#include "errors.hpp"

namespace brimlox::codepage {

// Asked once: every byte above 0x7F must stand alone for one character of the Basic
// Multilingual Plane.
bool code_page_is_single_byte() {
    static const bool single = [] {
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            std::u32string one;
            try {
                one = decode(std::string(1, static_cast<char>(b)));
            } catch (const Failure&) {
                return false;
            }
            if (one.size() != 1 || one[0] >= 0x10000) return false;
        }
        return true;
    }();
    return single;
}

}  // namespace brimlox::codepage
