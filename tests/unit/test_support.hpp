// Shared helpers for the unit tests: scratch folders, whole-file bytes, captured log records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "logger.hpp"

namespace brimlox::test {

// A fresh, empty folder for one test, removed when the object goes.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path as UTF-8 text, with the system's separator.
    std::string str() const;
    std::filesystem::path operator/(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

std::string read_bytes(const std::filesystem::path& path);

// Whether this process may open `path` for writing whatever its permissions say (root on
// POSIX); a file the probe made is removed again.
bool writes_despite_permissions(const std::filesystem::path& path);
// True in the run that ctest makes as an unprivileged user (BRIMLOX_TEST_UNPRIVILEGED set),
// where the tests of permissions must run, not skip.
bool unprivileged_run();
// The part of a long table of cases this process takes: BRIMLOX_TEST_SHARD "index/count"
// (ctest runs the parts side by side), the whole table without it. Each part works in
// scratch folders of its own.
struct Shard {
    int index = 0;
    int count = 1;
    bool takes(int k) const { return k % count == index; }
};
Shard test_shard();
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
// A new file put in the place of the one at `path`, as the tool replaces files: a file
// that shares the old one's data (a backup's link) keeps the old bytes.
void replace_bytes(const std::filesystem::path& path, const std::string& bytes);

// Records every log call made while it lives (on the program's logger).
class LogCapture {
  public:
    struct Entry {
        Level level;
        std::string function;
        std::string message;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<Entry>& entries() const { return *entries_; }
    // How many records of `level` carry exactly `message`.
    int count(Level level, const std::string& message) const;
    bool contains(Level level, const std::string& message) const {
        return count(level, message) > 0;
    }

  private:
    std::shared_ptr<std::vector<Entry>> entries_;
};

// Text literal helpers: u32 <-> UTF-8.
std::u32string u32(const std::string& utf8);
std::string u8(const std::u32string& text);

}  // namespace brimlox::test

// For a test of permissions: skipped where this process ignores them at `path` (root),
// since the unprivileged run of the same test covers it; a failure in that run itself.
#define BRIMLOX_SKIP_IF_PERMISSIONS_IGNORED(path)                                                 \
    do {                                                                                          \
        if (::brimlox::test::writes_despite_permissions(path)) {                                  \
            if (::brimlox::test::unprivileged_run())                                              \
                FAIL() << "the unprivileged run still ignores file permissions";                  \
            GTEST_SKIP() << "this process ignores file permissions; the unprivileged run has it"; \
        }                                                                                         \
    } while (false)
