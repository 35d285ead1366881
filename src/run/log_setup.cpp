#include "log_setup.hpp"

#include <filesystem>

#include "errors.hpp"
#include "log_sinks.hpp"
#include "platform.hpp"

namespace brimlox {

Level _parse_log_level(std::string_view aLevelNameStr) {
    static constexpr Level kOrder[] = {Level::Critical, Level::Error, Level::Warning, Level::Info,
                                       Level::Debug};
    for (Level level : kOrder) {
        if (aLevelNameStr == level_name(level)) return level;
    }
    fail("{} is not a valid logging level", aLevelNameStr);
}

Logger& init_logger(std::string_view aLoggerName, std::string_view aLogFileName,
                    std::string_view anAppName, std::string_view aFileLogLevelStr,
                    std::string_view aConsoleLogLevelStr) {
    const std::filesystem::path file = platform::to_path(aLogFileName);
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path())) {
        std::filesystem::create_directories(file.parent_path());
    }
    Logger& logger = get_logger(aLoggerName);
    logger.set_level(Level::Debug);
    auto file_sink = std::make_unique<RotatingFileSink>(file, LOG_FILE_MAX_BYTES, LOG_FILE_BACKUPS,
                                                        _parse_log_level(aFileLogLevelStr));
    const Level console_level = _parse_log_level(aConsoleLogLevelStr);
    logger.add_sink(std::move(file_sink));
    // Both units set up the one logger; a second console sink would show every record twice.
    if (!logger.has_console_sink()) logger.add_sink(std::make_unique<ConsoleSink>(console_level));
    logger.log_format(Level::Info, __func__,
                      "******************** %s. Logging Started ********************", anAppName);
    return logger;
}

}  // namespace brimlox
