/*
 * Fills platform::kWroteInPlaceMessage with the path and the reason, and logs it under
 * write_in_place whoever the caller is.
 */
#include "file_reports.hpp"

#include "errors.hpp"
#include "file_contents.hpp"
#include "logger.hpp"

namespace brimlox {

void log_written_in_place(const std::string& path, const std::string& reason) {
    BRIM_LOG_AS(Level::Warning, "write_in_place",
                format_message(platform::kWroteInPlaceMessage, path, reason));
}

}  // namespace brimlox
