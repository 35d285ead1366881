/*
 * Joins two path texts, adding the system's separator unless the first already ends with it.
 */
#include "paths.hpp"

#include "platform.hpp"

namespace brimlox {

std::string join_path(std::string_view a, std::string_view b) {
    std::string out(a);
    const std::string_view sep = platform::path_separator();
    // An empty `a` also gets one: "" and "x" give "/x" on POSIX.
    if (out.empty() || out.back() != sep.front()) out += sep;
    out += b;
    return out;
}

}  // namespace brimlox
