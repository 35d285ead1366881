// Searches for single bytes in text, sixteen bytes at a time where the processor has
// SSE2 (every x86-64 processor), eight at a time elsewhere. The text model copies and
// searches runs between line ends and non-ASCII bytes; per byte, these loops are most of
// what a rendition's decoding, encoding and backward search cost.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BRIMLOX_BYTE_SCAN_SSE2 1
#endif

namespace brimlox {

namespace byte_scan_detail {

// 0x80 in every byte of `word` that is `byte`, and nothing else.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t x = word ^ (kOnes * byte);
    return ~(((x & kLows) + kLows) | x | kLows);
}

// The index of the first byte, in the text's order, marked in `marks` (0x80 bits).
inline std::size_t first_marked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
}

inline bool is_one_of(unsigned char b, unsigned char a, unsigned char c, bool high) {
    return b == a || b == c || (high && b >= 0x80);
}

}  // namespace byte_scan_detail

// The index of the first byte at or after `from` that is `a` or `b`, or, with `high`,
// above 0x7F; the text's size when there is none.
inline std::size_t find_first_byte_of(std::string_view text, std::size_t from, char a, char b,
                                      bool high) {
    using namespace byte_scan_detail;
    const auto ua = static_cast<unsigned char>(a);
    const auto ub = static_cast<unsigned char>(b);
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#ifdef BRIMLOX_BYTE_SCAN_SSE2
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
        if (high) mask |= _mm_movemask_epi8(v);
        if (mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#else
    const std::uint64_t highs = high ? 0x8080808080808080ULL : 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t marks = (word & highs) | bytes_equal(word, ua) | bytes_equal(word, ub);
        if (marks != 0) return i + first_marked(marks);
    }
#endif
    for (; i < n; ++i) {
        if (is_one_of(static_cast<unsigned char>(p[i]), ua, ub, high)) return i;
    }
    return n;
}

// The index of the last byte `c` before `end`; npos when there is none.
inline std::size_t find_last_byte(std::string_view text, std::size_t end, char c) {
    const char* const p = text.data();
    std::size_t i = end < text.size() ? end : text.size();
#ifdef BRIMLOX_BYTE_SCAN_SSE2
    const __m128i vc = _mm_set1_epi8(c);
    for (; i >= 16; i -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 16));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, vc));
        if (mask != 0) {
            const int top = 31 - std::countl_zero(static_cast<std::uint32_t>(mask));
            return i - 16 + static_cast<std::size_t>(top);
        }
    }
#endif
    while (i > 0) {
        --i;
        if (p[i] == c) return i;
    }
    return std::string_view::npos;
}

}  // namespace brimlox
