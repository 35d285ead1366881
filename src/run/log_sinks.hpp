// The sinks of the run's logs, which write to the system: a size-rotating file in the
// code page, and standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "logger.hpp"

namespace brimlox {

// Appends one line per record to a file, in the code page; before a record that
// would bring the file to `max_bytes` or more, renames file -> file.1 -> ... -> file.N.
class RotatingFileSink : public Sink {
  public:
    // Opens the file at once; a Failure when it cannot.
    RotatingFileSink(std::filesystem::path path, std::uintmax_t max_bytes, int backups,
                     Level threshold);
    ~RotatingFileSink() override;
    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;
    void write(const Record& record, const std::string& asctime) override;

  private:
    void rotate();
    std::filesystem::path path_;
    std::uintmax_t max_bytes_;
    int backups_;
    std::string prefix_;  // the process id, fixed when the sink is made
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
};

class ConsoleSink : public Sink {
  public:
    using Sink::Sink;
    void write(const Record& record, const std::string& asctime) override;
    bool is_console() const override { return true; }
};

}  // namespace brimlox
