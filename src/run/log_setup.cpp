/*
 * Turns level names into levels and equips a named logger with a rotating file sink and, if it has
 * none yet, a console sink. A bad level name or a log file that cannot be opened fails before
 * either sink is added, so a failed call leaves no sink behind.
 */
#include "log_setup.hpp"

#include <filesystem>

#include "errors.hpp"
#include "log_sinks.hpp"
#include "platform.hpp"

namespace brimlox {

Level parse_log_level(std::string_view text) {
    static constexpr Level kOrder[] = {Level::Critical, Level::Error, Level::Warning, Level::Info,
                                       Level::Debug};
    for (Level level : kOrder) {
        if (text == level_name(level)) return level;
    }
    fail("{} is not a valid logging level", text);
}

Logger& init_logger(std::string_view logger_name, std::string_view log_file,
                    std::string_view app_name, std::string_view file_level_name,
                    std::string_view console_level_name) {
    const std::filesystem::path file = platform::to_path(log_file);
    // A bare file name has an empty parent path and needs no directory.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path())) {
        std::filesystem::create_directories(file.parent_path());
    }
    Logger& logger = get_logger(logger_name);
    logger.set_level(Level::Debug);
    // The level name is parsed before the sink's constructor opens the file.
    auto file_sink = std::make_unique<RotatingFileSink>(file, kLogFileMaxBytes, kLogFileBackups,
                                                        parse_log_level(file_level_name));
    // Checked on each call, though a console sink already present keeps its own level.
    const Level console_level = parse_log_level(console_level_name);
    logger.add_sink(std::move(file_sink));
    // Both units set up the one logger; a second console sink would show every record twice.
    if (!logger.has_console_sink()) logger.add_sink(std::make_unique<ConsoleSink>(console_level));
    logger.log_format(Level::Info, __func__,
                      "******************** %s. Logging Started ********************", app_name);
    return logger;
}

}  // namespace brimlox
