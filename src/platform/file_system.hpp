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

namespace brimlox::platform {

// Files on their way to replace others (FileBatch): a failure while adding or waiting
// leaves every target as it was, one while renaming leaves the files before it replaced;
// `replaced` counts the files in place, also when the commit fails. What is not
// committed is removed when this goes.
class StagedFiles {
  public:
    virtual ~StagedFiles() = default;
    // `own_links`: further names the caller gave the file itself (a backup's link).
    virtual void add(std::string path, std::string bytes, unsigned own_links = 0) = 0;
    virtual void commit(std::size_t* replaced) = 0;
    virtual std::size_t size() const = 0;
    // The files from the `keep`-th on dropped, never put in place.
    virtual void drop_from(std::size_t keep) = 0;
    // The files (as added) that the commit writes in place instead of renaming.
    virtual std::vector<std::string> planned_in_place() const = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The file's bytes; a Failure naming the path.
    virtual std::string read_file(const std::string& path) = 0;
    // Why the file cannot be opened for reading; nothing when it can.
    virtual std::optional<OpenFailure> check_readable(const std::string& path) = 0;
    // The whole file replaced so that a crash leaves it old or new (replace_file_atomically;
    // a write in place told to `report`).
    virtual void replace_file(const std::string& path, std::string_view bytes,
                              const InPlaceReport& report) = 0;
    // Files replaced together with one wait for the disk (FileBatch): each written beside
    // its target as it is added, all put in place by the commit, which tells `report` of
    // each written in place.
    virtual std::unique_ptr<StagedFiles> stage_files(InPlaceReport report) = 0;
    // A file's contents and times copied to `to`, replacing what is there.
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
    // `to` given the times of `from`.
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
};

// The system's file system.
FileSystem& real_file_system();

}  // namespace brimlox::platform
