/*
 * Hands a record that passes the logger's level to its sinks in the order they were added, each
 * sink's own threshold applying as well. The time is taken once per record, so all its sinks show
 * the same one. Loggers are made on first request and kept by name in one map.
 */
#include "logger.hpp"

#include <cstdio>
#include <map>
#include <utility>

#include "local_time.hpp"

namespace brimlox {

const char* level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
        case Level::Critical:
            return "CRITICAL";
    }
    return "NOTSET";
}

std::string format_asctime() {
    const LocalTime t = local_now();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d,%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

void Logger::log(Level level, std::string_view function, std::string_view message) noexcept {
    if (level < level_) return;
    try {
        const std::string asctime = format_asctime();
        // The record only views the caller's strings, so a sink that keeps it beyond write must
        // copy them.
        const Record record{level, function, message};
        for (const auto& sink : sinks_) {
            if (level >= sink->threshold()) sink->write(record, asctime);
        }
    } catch (...) {
        // A log line that cannot be written must never stop the work it reports on.
    }
}

void Logger::log_format(Level level, std::string_view function, std::string_view format,
                        std::string_view argument) noexcept {
    // Building the message can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::string message(format);
        if (const auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, argument);
        log(level, function, message);
    } catch (...) {
    }
}

Logger& get_logger(std::string_view name) {
    // The map owns its loggers through pointers, so references handed out stay valid as more names
    // are added.
    static std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
    auto it = loggers.find(name);
    if (it == loggers.end()) {
        it = loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
    }
    return *it->second;
}

bool Logger::has_console_sink() const {
    for (const auto& sink : sinks_) {
        if (sink->is_console()) return true;
    }
    return false;
}

}  // namespace brimlox
