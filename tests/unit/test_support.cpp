/*
 * Gives tests isolated disk folders, byte-exact file access and a log recorder, partly steered by
 * environment variables. Folder names combine the running test, the caller's name and the shard,
 * so parts running side by side don't delete each other's files. Log records pass from the
 * program's logger through a sink into a vector shared with the capture object. A capture replaces
 * the logger's sinks, so a second one started while the first lives takes over its records.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform.hpp"
#include "unicode.hpp"

namespace brimlox::test {

namespace {

std::filesystem::path scratch_root() {
    if (const auto root = platform::get_env("BRIMLOX_TEST_SCRATCH"); root && !root->empty()) {
        return platform::to_path(*root);
    }
    return std::filesystem::temp_directory_path() / "brimlox-unit-tests";
}

class CaptureSink : public Sink {
  public:
    explicit CaptureSink(std::shared_ptr<std::vector<LogCapture::Entry>> entries)
        : Sink(Level::Debug), entries_(std::move(entries)) {}
    void write(const Record& record, const std::string&) override {
        entries_->push_back(
            {record.level, std::string(record.function), std::string(record.message)});
    }

  private:
    // Shared with the LogCapture, so the vector outlives whichever of the two goes first.
    std::shared_ptr<std::vector<LogCapture::Entry>> entries_;
};

}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = name;
    // GoogleTest returns null when no test is running; the leaf is then the bare name.
    if (info != nullptr)
        leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
    if (const Shard shard = test_shard(); shard.count > 1)
        leaf += ".part" + std::to_string(shard.index);
    // Parameterized tests have names like "Suite/Case.Name/0", whose slashes would otherwise
    // create nested folders.
    for (char& c : leaf) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    path_ = scratch_root() / leaf;
    // Leftovers of an interrupted run go first; this overload throws on failure, so a test never
    // starts on stale content.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps the destructor from throwing on a failed removal, for example
    // of a file still open on Windows.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::str() const { return platform::path_to_utf8(path_.lexically_normal()); }

std::filesystem::path ScratchFolder::operator/(const std::string& name) const {
    return path_ / platform::to_path(name);
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void replace_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path fresh = path;
    // A sibling name keeps the rename within one directory.
    fresh += ".new";
    write_bytes(fresh, bytes);
    std::filesystem::rename(fresh, path);
}

bool writes_despite_permissions(const std::filesystem::path& path) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    bool opened = false;
    {
        // Append mode creates a missing file but leaves existing bytes untouched. The inner scope
        // closes the stream before the removal below.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        opened = out.is_open();
    }
    if (opened && !existed) std::filesystem::remove(path, ec);
    return opened;
}

Shard test_shard() {
    Shard shard;
    const auto value = platform::get_env("BRIMLOX_TEST_SHARD");
    if (!value) return shard;
    const auto slash = value->find('/');
    if (slash == std::string::npos) return shard;
    // "2/5" gives index 2 of 5, while "5/5" is out of range and falls back to the whole table.
    shard.index = std::stoi(value->substr(0, slash));
    shard.count = std::stoi(value->substr(slash + 1));
    if (shard.count < 1 || shard.index < 0 || shard.index >= shard.count) return Shard{};
    return shard;
}

bool unprivileged_run() {
    const auto flag = platform::get_env("BRIMLOX_TEST_UNPRIVILEGED");
    return flag && !flag->empty();
}

LogCapture::LogCapture() : entries_(std::make_shared<std::vector<Entry>>()) {
    Logger& logger = get_logger(kLoggerName);
    logger.clear_sinks();
    logger.set_level(Level::Debug);
    logger.add_sink(std::make_unique<CaptureSink>(entries_));
}

LogCapture::~LogCapture() { get_logger(kLoggerName).clear_sinks(); }

int LogCapture::count(Level level, const std::string& message) const {
    int n = 0;
    for (const auto& e : *entries_) n += (e.level == level && e.message == message) ? 1 : 0;
    return n;
}

std::u32string u32(const std::string& utf8) { return utf8_decode_lenient(utf8); }
std::string u8(const std::u32string& text) { return utf8_encode(text); }

}  // namespace brimlox::test
