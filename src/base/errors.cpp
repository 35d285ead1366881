/*
 * Fills placeholders in one pass over the text, so a "{}" that arrives inside an inserted piece is
 * copied as it is, not filled in turn.
 */
#include "errors.hpp"

namespace brimlox::detail {

std::string fill_placeholders(std::string_view text, const std::string* pieces, std::size_t count) {
    std::string out;
    out.reserve(text.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (next < count && text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
            out += pieces[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace brimlox::detail
