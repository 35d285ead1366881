#include "byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brimlox {
namespace {

// The searches read sixteen (or eight) bytes at a time: every start, end and place of the
// byte sought around those widths, against the plain definition.
TEST(ByteScan, AgreesWithAPlainSearchAtEveryPositionAndLength) {
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t mark = 0; mark <= size; ++mark) {
            std::string text(size, 'a');
            // One special byte (or none, when mark == size) and a second kind after it.
            if (mark < size) text[mark] = (mark % 3 == 0) ? '\r' : (mark % 3 == 1) ? '\n' : '\xE4';
            if (mark + 5 < size) text[mark + 5] = '\n';
            for (const bool high : {false, true}) {
                for (std::size_t from = 0; from <= size; ++from) {
                    std::size_t expected = from;
                    while (expected < size && text[expected] != '\n' && text[expected] != '\r' &&
                           !(high && static_cast<unsigned char>(text[expected]) >= 0x80))
                        ++expected;
                    EXPECT_EQ(find_first_byte_of(text, from, '\n', '\r', high), expected)
                        << "size " << size << " mark " << mark << " from " << from;
                }
            }
            for (std::size_t end = 0; end <= size + 1; ++end) {
                const std::size_t expected =
                    end == 0 ? std::string::npos : text.rfind('\n', end - 1);
                EXPECT_EQ(find_last_byte(text, end, '\n'), expected)
                    << "size " << size << " mark " << mark << " end " << end;
            }
        }
    }
}

}  // namespace
}  // namespace brimlox
