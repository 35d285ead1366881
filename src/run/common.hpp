// What every unit shares: the exit codes, the display name, the path joiner and the logger
// set-up.
#pragma once

#include <string>
#include <string_view>

#include "logger.hpp"

namespace brimlox {

constexpr int BRIMLOX_SUCCESS = 0;
constexpr int BRIMLOX_UNKNOWN_ERROR = 1;
constexpr int BRIMLOX_INVALID_ARGS = 2;
constexpr int BRIMLOX_SET_DISCLAIMER_ERROR = 10;
constexpr int BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES = 11;
constexpr int BRIMLOX_CHECK_DISCLAIMER_CHANGES = 12;

// The entry unit's display name; the disclaimer unit's is this followed by " Set Disclaimers".
inline constexpr const char* APP_DISPLAY_NAME = "Brimlox Tool";

// `a` joined with `b` by one separator.
std::string join_path(std::string_view a, std::string_view b);

// Exact, case-sensitive level names; a Failure for any other text.
Level _parse_log_level(std::string_view aLevelNameStr);

Logger& init_logger(std::string_view aLoggerName, std::string_view aLogFileName,
                    std::string_view anAppName, std::string_view aFileLogLevelStr = "DEBUG",
                    std::string_view aConsoleLogLevelStr = "WARNING");

inline constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 1048576;
inline constexpr int LOG_FILE_BACKUPS = 5;

}  // namespace brimlox
