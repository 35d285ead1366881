// The run's file work behind one interface, so that a test can watch every operation a
// run makes and fail any one of them. The real file system forwards to the platform's
// file code (file_contents.hpp, file_tree.hpp); tests put their own in its place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_contents.hpp"
#include "file_tree.hpp"
#include "run_lock.hpp"

namespace brimlox::platform {

// Files on their way to replace others (FileBatch): each written beside its target as it
// is added, all on the disk after one `wait`, then each put in place by `commit(i)`, whose
// failure leaves that target as it was. What is not committed is removed when this goes.
class StagedFiles {
  public:
    virtual ~StagedFiles() = default;
    // `own_links`: further names the caller gave the file itself (a backup's link).
    // `expected`: the identity of the file as the caller read it; the commit leaves a
    // file that is no longer that one as it is (FileChanged).
    virtual void add(std::string path, std::string bytes, unsigned own_links = 0,
                     std::optional<FileIdentity> expected = std::nullopt) = 0;
    virtual void wait() = 0;
    // The identity of the new file in place.
    virtual FileIdentity commit(std::size_t i) = 0;
    virtual std::size_t size() const = 0;
    // The files from the `keep`-th on dropped, never put in place.
    virtual void drop_from(std::size_t keep) = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The file's bytes; a Failure naming the path.
    virtual std::string read_file(const std::string& path) = 0;
    // The same with the identity of the file read (read_file_identified).
    virtual FileRead read_identified(const std::string& path) = 0;
    // The identity of the file there now; nothing when there is none (file_identity).
    virtual std::optional<FileIdentity> identity(const std::string& path) = 0;
    // Why the file cannot be opened for reading; nothing when it can.
    virtual std::optional<OpenFailure> check_readable(const std::string& path) = 0;
    // The whole file replaced so that a crash leaves it old or new (replace_file_atomically:
    // a write in place told to `writes`; a file that is no longer `expected` left as it is).
    virtual void replace_file(const std::string& path, std::string_view bytes,
                              const InPlaceWrites& writes,
                              const std::optional<FileIdentity>& expected = std::nullopt) = 0;
    // Files replaced together with one wait for the disk (FileBatch), each write in place
    // told to `writes`.
    virtual std::unique_ptr<StagedFiles> stage_files(InPlaceWrites writes) = 0;
    // A file's contents and times copied to `to`, replacing what is there (Windows: its
    // attributes too).
    virtual void copy_file(const std::string& from, const std::string& to) = 0;
    // A further name `to` for the file `from` (link_file); false, with nothing made, where
    // none can be made.
    virtual bool link_file(const std::string& from, const std::string& to) = 0;
    // A folder of further names of a folder's files (link_tree); false, with nothing
    // left, where links cannot be made.
    virtual bool link_tree(const std::string& from, const std::string& to) = 0;
    // A file's data on the disk.
    virtual void flush_file(const std::string& path) = 0;
    // A folder with everything in it copied to `to`, which must not exist; times kept.
    virtual void copy_tree(const std::string& from, const std::string& to) = 0;
    // `to` given the times of `from` (Windows: and its read-only attribute, as a restore
    // puts it back).
    virtual void copy_times(const std::string& from, const std::string& to) = 0;
    virtual EntryType entry_type(const std::string& path) = 0;
    // Whether `path` is a folder, following links (a redirected folder counts).
    virtual bool is_folder(const std::string& path) = 0;
    virtual std::vector<std::string> list_folder(const std::string& path) = 0;
    // A file, or a folder with everything in it; links removed as links.
    virtual void remove_tree(const std::string& path) = 0;
    // One folder only this user may enter.
    virtual void make_private_folder(const std::string& path) = 0;
    // Makes the names made, renamed and removed in a folder durable (flush_folder).
    virtual void flush_folder(const std::string& path) = 0;
    // The lock file `path`, held until the lock goes (acquire_run_lock).
    virtual std::unique_ptr<RunLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                          const std::function<void()>& waiting) = 0;
};

// The system's file system.
FileSystem& real_file_system();

}  // namespace brimlox::platform
