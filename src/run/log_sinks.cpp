/*
 * Formats records as single lines and writes them to a log file or to standard error. The file
 * sink keeps a running byte count, checks it before each write and moves the full file aside
 * first, so a record is not split across two files. The console sink leaves out the process id and
 * function name.
 */
#include "log_sinks.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "codepage.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "unicode.hpp"

namespace brimlox {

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
    // Earlier runs' content counts towards the limit; an unreadable size counts as zero.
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
    // Highest number first, so each target name is already free: with 5 backups, .5 is removed, .4
    // becomes .5, down to .1 becoming .2.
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
    // Measured on the encoded bytes with the line end: at a limit of 1048576 and a size of
    // 1048500, 75 bytes still fit and 76 rotate.
    if (size_ + bytes.size() >= max_bytes_) rotate();
    // After a failed reopening in the rotation, the record is dropped without an error.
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

}  // namespace brimlox
