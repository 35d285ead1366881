// The logging facility: named loggers with a threshold and an ordered list of
// sinks. The sinks that write to the system (the rotating log file, standard error) are
// the run's (log_setup.hpp). Logging never throws.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

const char* level_name(Level level);

struct Record {
    Level level;
    std::string_view function;
    std::string_view message;  // UTF-8
};

// "2026-12-18 14:10:00,123"
std::string format_asctime();

class Sink {
  public:
    explicit Sink(Level threshold) : threshold_(threshold) {}
    virtual ~Sink() = default;
    Level threshold() const { return threshold_; }
    virtual void write(const Record& record, const std::string& asctime) = 0;
    // Whether it writes to the console (standard error).
    virtual bool is_console() const { return false; }

  private:
    Level threshold_;
};

class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void set_level(Level level) { level_ = level; }
    void add_sink(std::unique_ptr<Sink> sink) { sinks_.push_back(std::move(sink)); }
    std::size_t sink_count() const { return sinks_.size(); }
    bool has_console_sink() const;
    // Drops every sink (tests, and the end of the process).
    void clear_sinks() { sinks_.clear(); }

    void log(Level level, std::string_view function, std::string_view message) noexcept;
    // The banner call: `format` holds one %s, replaced by `argument`.
    void log_format(Level level, std::string_view function, std::string_view format,
                    std::string_view argument) noexcept;

  private:
    std::string name_;
    Level level_ = Level::Warning;
    std::vector<std::unique_ptr<Sink>> sinks_;
};

// The same name always gives the same logger, made on first use.
Logger& get_logger(std::string_view name);

// The logger every unit of the program writes to.
inline constexpr const char* kLoggerName = "brimlox";

}  // namespace brimlox

// Records carry the bare name of the function that issued them. BRIM_LOG_AS and the _AS
// variants give the name a record shows where it is not the issuing function's: a helper
// shared by commands whose records show the command's, or a function renamed since its
// records' name was fixed, which keeps the name they always showed.
#define BRIM_LOG_AS(level, function, message) \
    ::brimlox::get_logger(::brimlox::kLoggerName).log((level), (function), (message))
#define BRIM_LOG(level, message) BRIM_LOG_AS(level, __func__, message)
#define LOG_DEBUG(message) BRIM_LOG(::brimlox::Level::Debug, message)
#define LOG_INFO(message) BRIM_LOG(::brimlox::Level::Info, message)
#define LOG_WARNING(message) BRIM_LOG(::brimlox::Level::Warning, message)
#define LOG_ERROR(message) BRIM_LOG(::brimlox::Level::Error, message)
#define LOG_DEBUG_AS(function, message) BRIM_LOG_AS(::brimlox::Level::Debug, function, message)
#define LOG_INFO_AS(function, message) BRIM_LOG_AS(::brimlox::Level::Info, function, message)
#define LOG_WARNING_AS(function, message) BRIM_LOG_AS(::brimlox::Level::Warning, function, message)
#define LOG_ERROR_AS(function, message) BRIM_LOG_AS(::brimlox::Level::Error, function, message)
