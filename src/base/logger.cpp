#include "logger.hpp"

#include <map>
#include <system_error>
#include <utility>

#include "errors.hpp"
#include "codepage.hpp"
#include "platform.hpp"
#include "unicode.hpp"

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
    const platform::LocalTime t = platform::local_now();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d,%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

RotatingFileSink::RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes,
                                   int backups, Level threshold)
    : Sink(threshold),
      path_(std::move(path)),
      max_bytes_(max_bytes),
      backups_(backups),
      prefix_(" <" + std::to_string(platform::process_id()) + "> [") {
    std::string error;
    file_ = platform::open_append(path_, error);
    if (file_ == nullptr)
        fail("Cannot open the log file {}: {}", platform::path_to_utf8(path_), error);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    size_ = ec ? 0 : size;
}

RotatingFileSink::~RotatingFileSink() {
    if (file_ != nullptr) std::fclose(file_);
}

void RotatingFileSink::rotate() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    auto numbered = [this](int n) {
        auto p = path_;
        p += "." + std::to_string(n);
        return p;
    };
    std::filesystem::remove(numbered(backups_), ec);
    for (int n = backups_ - 1; n >= 1; --n) {
        if (std::filesystem::exists(numbered(n), ec))
            std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    }
    std::filesystem::rename(path_, numbered(1), ec);
    std::string error;
    file_ = platform::open_append(path_, error);
    size_ = 0;
}

void RotatingFileSink::write(const Record& record, const std::string& asctime) {
    std::string line = asctime + prefix_ + level_name(record.level) + "] ";
    line += record.function;
    line += ": ";
    line += record.message;
    std::string bytes = codepage::encode_escaped(utf8_decode_lenient(line));
    bytes += platform::text_line_end();
    if (size_ + bytes.size() >= max_bytes_) rotate();
    if (file_ == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    size_ += bytes.size();
}

void ConsoleSink::write(const Record& record, const std::string& asctime) {
    std::string line = asctime + " [" + level_name(record.level) + "]: ";
    line += record.message;
    platform::write_stderr_line(line);
}

void Logger::log(Level level, std::string_view function, std::string_view message) noexcept {
    if (level < level_) return;
    try {
        const std::string asctime = format_asctime();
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
    try {
        std::string message(format);
        if (const auto at = message.find("%s"); at != std::string::npos)
            message.replace(at, 2, argument);
        log(level, function, message);
    } catch (...) {
    }
}

Logger& get_logger(std::string_view name) {
    static std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
    auto it = loggers.find(name);
    if (it == loggers.end()) {
        it = loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
    }
    return *it->second;
}

bool Logger::has_console_sink() const {
    for (const auto& sink : sinks_) {
        if (dynamic_cast<const ConsoleSink*>(sink.get()) != nullptr) return true;
    }
    return false;
}

}  // namespace brimlox
