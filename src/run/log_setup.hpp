// The set-up of the run's logger, from level names.
#pragma once

#include <cstdint>
#include <string_view>

#include "logger.hpp"

namespace brimlox {

// Exact, case-sensitive level names; a Failure for any other text.
Level _parse_log_level(std::string_view aLevelNameStr);

Logger& init_logger(std::string_view aLoggerName, std::string_view aLogFileName,
                    std::string_view anAppName, std::string_view aFileLogLevelStr = "DEBUG",
                    std::string_view aConsoleLogLevelStr = "WARNING");

inline constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 1048576;
inline constexpr int LOG_FILE_BACKUPS = 5;

}  // namespace brimlox
