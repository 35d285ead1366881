// Paths put together the same way on every system, with the system's separator.
#pragma once

#include <string>
#include <string_view>

namespace brimlox {

// `a` joined with `b` by one separator.
std::string join_path(std::string_view a, std::string_view b);

}  // namespace brimlox
