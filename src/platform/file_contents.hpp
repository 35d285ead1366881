// Whole-file contents: read in one piece, and replaced in one piece so that a crash
// leaves either the old or the new file, never an empty or half-written one.
#pragma once

#include <cstdint>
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

// What a caller hears of a write in place: `before`, just before the file is cut, with
// the path, why, and the bytes about to be written (it may raise, and then nothing of the
// file is written: the caller keeps what it needs to put the file back after a crash in
// the middle); `done` once the write is on the disk.
struct InPlaceWrites {
    std::function<void(const std::string& path, const std::string& reason, std::string_view bytes)>
        before;
    InPlaceReport done;

    InPlaceWrites() = default;
    // Only told afterwards.
    // cppcheck-suppress noExplicitConstructor
    InPlaceWrites(InPlaceReport report) : done(std::move(report)) {}
    // cppcheck-suppress noExplicitConstructor
    InPlaceWrites(void (*report)(const std::string&, const std::string&)) : done(report) {}
};

// What tells a file from the one it was when it was read: the same file (POSIX: device and
// inode; Windows: volume and file ID), its size and its last write (POSIX: nanoseconds
// since the epoch; Windows: the FILETIME). A program that saves a file, in place or by
// writing a new one renamed over it, changes at least one of them.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t written = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file's bytes with the identity of the file they were read from.
struct FileRead {
    std::string bytes;
    FileIdentity identity;
};

// The file's bytes. A Failure with the system's message, naming the path, when the
// file cannot be opened or read (missing, denied, a folder).
std::string read_file_bytes(const std::string& file_path);
// The same, with the identity of the file as it was read (taken through the same open).
FileRead read_file_identified(const std::string& file_path);
// The identity of the file at `file_path` now (links followed); nothing when there is no
// file there; a Failure naming the path for any other reason it cannot be told.
std::optional<FileIdentity> file_identity(const std::string& file_path);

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
// - `expected`, when given, is the identity of the file as the caller read it: when the
//   file is no longer that one at the moment of the rename or the write in place, it is
//   left as it is and the call fails with FileChanged.
// No temporary file is left behind when the call fails.
void replace_file_atomically(const std::string& file_path, std::string_view bytes,
                             const InPlaceWrites& writes,
                             const std::optional<FileIdentity>& expected = std::nullopt);

namespace detail {
class Replacement;
}

// Replaces several files as replace_file_atomically replaces one, with one wait for the
// disk for all of them. Each file added is written beside its target at once (Linux
// starts writing it out; a write in place is only planned), so that the disk works on
// the files while the caller works out the next ones; `wait` waits once until all of
// them are on the disk; then `commit(i)` puts each in place, the caller deciding what
// follows a failure of one: a failure while adding a file, or while waiting, leaves every
// target as it was; one of `commit(i)` leaves that target as it was (FileChanged when it
// is no longer the file that was read). Each write in place is told to `writes`.
// Whatever is not committed is never put in place: its temporary files are removed when
// the batch goes.
class FileBatch {
  public:
    explicit FileBatch(InPlaceWrites writes);
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // `bytes` are kept only as long as the system may still need them (a write in
    // place, or on Windows a rename that another program blocks). `own_links` counts
    // the further names the caller itself gave the file (a backup's hard link): they do
    // not make it a file with several names, to be written in place. `expected`: the
    // identity of the file as the caller read it (see replace_file_atomically).
    void add(std::string path, std::string bytes, unsigned own_links = 0,
             std::optional<FileIdentity> expected = std::nullopt);
    // Waits until every file added is on the disk, ready to be put in place.
    void wait();
    // Puts the `i`-th file in place (after `wait`); the identity of the new file there.
    FileIdentity commit(std::size_t i);
    // How many files were added.
    std::size_t size() const { return pending_.size(); }
    // The files from the `keep`-th on are dropped, never to be put in place.
    void drop_from(std::size_t keep);

  private:
    std::vector<std::unique_ptr<detail::Replacement>> pending_;
    InPlaceWrites writes_;
};

}  // namespace brimlox::platform
