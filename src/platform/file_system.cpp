/*
 * Passes each file operation of a run on to the platform's free functions and keeps no state
 * between calls. Failures raised below reach the caller unchanged; only the folder test turns an
 * error into an answer. Callers hold the abstract interfaces, never the classes here, and get the
 * one shared object from `real_file_system`. A group of files goes through `stage_files`, whose
 * result owns its own batch and is used in the order add, wait, commit.
 */
#include "file_system.hpp"

#include <filesystem>
#include <utility>

#include "platform.hpp"

namespace brimlox::platform {

namespace {

class RealStagedFiles final : public StagedFiles {
  public:
    // The callbacks stay with the batch until it goes, so whatever they refer to must live at
    // least as long as this object.
    explicit RealStagedFiles(InPlaceWrites writes) : batch_(std::move(writes)) {}
    void add(std::string path, std::string bytes, unsigned own_links,
             std::optional<FileIdentity> expected) override {
        batch_.add(std::move(path), std::move(bytes), own_links, expected);
    }
    void wait() override { batch_.wait(); }
    // Needs `wait` first: on POSIX a renamed file's identity is noted there, so an earlier commit
    // would return an all-zero one and rename data not yet flushed.
    FileIdentity commit(std::size_t i) override { return batch_.commit(i); }
    std::size_t size() const override { return batch_.size(); }
    void drop_from(std::size_t keep) override { batch_.drop_from(keep); }

  private:
    FileBatch batch_;
};

class RealFileSystem final : public FileSystem {
  public:
    std::string read_file(const std::string& path) override { return read_file_bytes(path); }
    FileRead read_identified(const std::string& path) override {
        return read_file_identified(path);
    }
    std::optional<FileIdentity> identity(const std::string& path) override {
        return file_identity(path);
    }
    std::optional<OpenFailure> check_readable(const std::string& path) override {
        // The qualifier is needed: inside the class the bare name finds this method first, which
        // would call itself without end. The same holds for the other `platform::` calls below.
        return platform::check_readable(path);
    }
    void replace_file(const std::string& path, std::string_view bytes, const InPlaceWrites& writes,
                      const std::optional<FileIdentity>& expected) override {
        replace_file_atomically(path, bytes, writes, expected);
    }
    std::unique_ptr<StagedFiles> stage_files(InPlaceWrites writes) override {
        return std::make_unique<RealStagedFiles>(std::move(writes));
    }
    void copy_file(const std::string& from, const std::string& to) override {
        copy_file_keeping_times(from, to);
    }
    bool link_file(const std::string& from, const std::string& to) override {
        return platform::link_file(from, to);
    }
    bool link_tree(const std::string& from, const std::string& to) override {
        return platform::link_tree(from, to);
    }
    void flush_file(const std::string& path) override { platform::flush_file(path); }
    void copy_tree(const std::string& from, const std::string& to) override {
        copy_tree_keeping_times(from, to);
    }
    void copy_times(const std::string& from, const std::string& to) override {
        copy_file_times(from, to);
    }
    EntryType entry_type(const std::string& path) override { return platform::entry_type(path); }
    bool is_folder(const std::string& path) override {
        std::error_code ec;
        // With `ec` given, a missing or unreachable path yields false instead of an exception.
        return std::filesystem::is_directory(to_path(path), ec);
    }
    std::vector<std::string> list_folder(const std::string& path) override {
        return list_folder_entries(path);
    }
    void remove_tree(const std::string& path) override { platform::remove_tree(path); }
    void make_private_folder(const std::string& path) override { create_private_folder(path); }
    void flush_folder(const std::string& path) override { platform::flush_folder(path); }
    std::unique_ptr<RunLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                  const std::function<void()>& waiting) override {
        return acquire_run_lock(path, wait, waiting);
    }
};

}  // namespace

FileSystem& real_file_system() {
    // Made on the first call, which the language keeps to one construction even when threads race;
    // every caller shares it.
    static RealFileSystem files;
    return files;
}

}  // namespace brimlox::platform
