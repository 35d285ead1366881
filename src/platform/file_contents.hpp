// Whole-file contents: read in one piece, and replaced in one piece so that a crash
// leaves either the old or the new file, never an empty or half-written one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlox::platform {

// The file, then why it could not be replaced through a temporary file.
inline constexpr const char* kWroteInPlaceMessage =
    "Wrote {} in place, not through a temporary file: {}";

// The file's bytes. A Failure with the system's message, naming the path, when the
// file cannot be opened or read (missing, denied, a folder).
std::string read_file_bytes(const std::string& file_path);

// Why a file cannot be opened for reading.
struct OpenFailure {
    bool missing = false;  // nothing there (or a folder): the path names no file
    std::string reason;    // otherwise the system's text (denied, unreachable share, ...)
};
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
//   file could not take over, and a folder that lets no temporary file be made, are
//   written in place, and so is (Windows) a file another program holds open without
//   sharing its deletion; each such write is logged at WARNING (kWroteInPlaceMessage,
//   the path and why), since a crash during it may leave the file half written.
// No temporary file is left behind when the call fails.
void replace_file_atomically(const std::string& file_path, std::string_view bytes);

// One file of a batch: where, and its new bytes.
struct FileReplacement {
    std::string path;
    std::string_view bytes;
};

// Replaces several files as replace_file_atomically replaces one, with one wait for the
// disk for all of them: every new file is first written beside its target (a failure
// there leaves every target as it was), the data of all is then flushed together, and
// only then is each renamed over its target, in order. A failure during the renames
// leaves the files before it replaced; `replaced`, when given, counts the files in place.
// No temporary file is left behind when it fails.
void replace_files_atomically(const std::vector<FileReplacement>& files,
                              std::size_t* replaced = nullptr);

// Makes the renames done in a folder durable: until then a power loss may bring back
// the old file of a replacement (never a half-written one). One call after a batch of
// replacements costs one flush instead of one per file. Best effort: a folder that
// cannot be opened or flushed is left as it is. Windows: nothing to do, the rename is
// written through.
void flush_folder(const std::string& folder_path);

}  // namespace brimlox::platform
