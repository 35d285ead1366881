// What the platform reports of its file work, logged as the run's records have always
// shown it.
#pragma once

#include <string>

namespace brimlox {

// A file written in place, not through a temporary file (platform::InPlaceReport): a
// WARNING under the name of the write itself, write_in_place.
void log_written_in_place(const std::string& path, const std::string& reason);

}  // namespace brimlox
