/*
 * Forwards the run's file operations to the platform's own functions and adds no state or policy
 * of its own. Single operations go straight through and their failures reach the caller unchanged.
 * Replacements made together go through a batch object that the caller owns: files are added, some
 * may be dropped, and one commit puts the rest in place.
 */
#include "file_system.hpp"

#include <filesystem>
#include <utility>

#include "platform.hpp"

namespace brimlox::platform {

namespace {

class RealStagedFiles final : public StagedFiles {
  public:
    // The report is moved into the batch because it is needed only at the commit, long after this
    // call has returned.
    explicit RealStagedFiles(InPlaceReport report) : batch_(std::move(report)) {}
    void add(std::string path, std::string bytes, unsigned own_links) override {
        batch_.add(std::move(path), std::move(bytes), own_links);
    }
    void commit(std::size_t* replaced) override { batch_.commit(replaced); }
    std::size_t size() const override { return batch_.size(); }
    void drop_from(std::size_t keep) override { batch_.drop_from(keep); }
    std::vector<std::string> planned_in_place() const override { return batch_.planned_in_place(); }

  private:
    FileBatch batch_;
};

class RealFileSystem final : public FileSystem {
  public:
    std::string read_file(const std::string& path) override { return read_file_bytes(path); }
    std::optional<OpenFailure> check_readable(const std::string& path) override {
        // The qualifier is needed here and in the like-named methods below: the bare name would
        // find this method first and call itself without end.
        return platform::check_readable(path);
    }
    void replace_file(const std::string& path, std::string_view bytes,
                      const InPlaceReport& report) override {
        replace_file_atomically(path, bytes, report);
    }
    std::unique_ptr<StagedFiles> stage_files(InPlaceReport report) override {
        // Each call starts a separate, empty batch.
        return std::make_unique<RealStagedFiles>(std::move(report));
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
        // With the error code given, a missing or unreachable path yields false instead of an
        // exception. Links are followed, so a link to a folder is true here while entry_type on
        // POSIX reports Symlink.
        return std::filesystem::is_directory(to_path(path), ec);
    }
    std::vector<std::string> list_folder(const std::string& path) override {
        return list_folder_entries(path);
    }
    void remove_tree(const std::string& path) override { platform::remove_tree(path); }
    void make_private_folder(const std::string& path) override { create_private_folder(path); }
    void flush_folder(const std::string& path) override { platform::flush_folder(path); }
};

}  // namespace

FileSystem& real_file_system() {
    // Made on the first call and shared by all later ones; callers must not delete it.
    static RealFileSystem files;
    return files;
}

}  // namespace brimlox::platform
