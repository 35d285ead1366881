// The set-up of the run's logger, from level names.
#pragma once

#include <cstdint>
#include <string_view>

#include "logger.hpp"

namespace brimlox {

// Exact, case-sensitive level names; a Failure for any other text.
Level parse_log_level(std::string_view text);

Logger& init_logger(std::string_view logger_name, std::string_view log_file,
                    std::string_view app_name, std::string_view file_level_name = "DEBUG",
                    std::string_view console_level_name = "WARNING");

inline constexpr std::uintmax_t kLogFileMaxBytes = 1048576;
inline constexpr int kLogFileBackups = 5;

}  // namespace brimlox
