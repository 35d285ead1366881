// Whole-file contents: read in one piece, and replaced in one piece so that a crash
// leaves either the old or the new file, never an empty or half-written one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox::platform {

// The file, then why it could not be replaced through a temporary file.
inline constexpr const char* kWroteInPlaceMessage =
    "Wrote {} in place, not through a temporary file: {}";

// Told of each file written in place instead of through a temporary file, with the path
// (as the caller named it) and why: the caller's to make known, since a crash during such
// a write may leave the file half written.
using InPlaceReport = std::function<void(const std::string& path, const std::string& reason)>;

// The file's bytes. A Failure with the system's message, naming the path, when the
// file cannot be opened or read (missing, denied, a folder).
std::string read_file_bytes(const std::string& file_path);

// Why a file cannot be opened for reading.
struct OpenFailure {
    bool missing = false;  // nothing there (or a folder): the path names no file
    std::string reason;    // otherwise the system's text (denied, unreachable share, ...)
};
// The temporary file a replacement of `file_path` writes beside it: "~<name>.tmp" in the
// same folder, one name per file (runs take turns under the run lock), so that a write cut
// short leaves at most one behind, which the next replacement of the file removes.
std::string temporary_path_for(const std::string& file_path);

// Tries to open the file for reading; nothing when it can be.
std::optional<OpenFailure> check_readable(const std::string& file_path);

// Replaces the contents of a file with `bytes`: they go to a temporary file
// in the same folder, which is flushed to the disk and then renamed over the file, so
// that after a crash or power loss the file is wholly old or wholly new. Whether the
// rename itself has reached the disk is left to `flush_folder`. In every other
// way this behaves like writing the file in place:
// - a file that cannot be opened for writing (read-only attribute, no write
//   permission) is left as it is and the call fails;
// - the new file keeps the old one's attributes, permissions, owner and creation time;
// - a symbolic link is replaced at the file it names, and the link stays;
// - a missing file is made, as the in-place write would make it;
// - a file with further hard links, or one whose owner or permissions the temporary
//   file could not take over, and a folder in which files may be changed but none made
//   (no permission), are written in place, and so is (Windows) a file another program
//   keeps holding open without sharing its deletion (the rename is tried again for a
//   moment first); each such write is told to `report` once it is done;
// - a full disk, a quota, a limit of open files or an I/O error while the temporary file
//   is made or written fails the call (a ResourceFailure for the first three): it never
//   falls back to writing in place.
// No temporary file is left behind when the call fails.
void replace_file_atomically(const std::string& file_path, std::string_view bytes,
                             const InPlaceReport& report);

namespace detail {
class Replacement;
}

// Replaces several files as replace_file_atomically replaces one, with one wait for the
// disk for all of them. Each file added is written beside its target at once (Linux
// starts writing it out; a write in place is only planned), so that the disk works on
// the files while the caller works out the next ones; `commit` waits once until all of
// them are on the disk, then renames each over its target, in order. A failure while
// adding a file, or while waiting, leaves every target as it was; one during the renames
// leaves the files before it replaced, and `replaced`, when given, counts the files in
// place. Each file written in place is told to `report`. Whatever is not committed is never put in
// place: its temporary files are removed when the batch goes.
class FileBatch {
  public:
    explicit FileBatch(InPlaceReport report);
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // `bytes` are kept only as long as the system may still need them (a write in
    // place, or on Windows a rename that another program blocks). `own_links` counts
    // the further names the caller itself gave the file (a backup's hard link): they do
    // not make it a file with several names, to be written in place.
    void add(std::string path, std::string bytes, unsigned own_links = 0);
    void commit(std::size_t* replaced = nullptr);
    // How many files were added.
    std::size_t size() const { return pending_.size(); }
    // The files from the `keep`-th on are dropped, never to be put in place.
    void drop_from(std::size_t keep);
    // The paths (as added) that the commit may write in place rather than rename: those
    // planned so, and (Windows) any whose rename another program may still block.
    std::vector<std::string> planned_in_place() const;

  private:
    std::vector<std::unique_ptr<detail::Replacement>> pending_;
    InPlaceReport report_;
};

}  // namespace brimlox::platform
