// The process environment, behind one narrow interface. Windows and the POSIX
// stand-in each implement it (win32/, posix/); nothing outside this folder asks
// which system it runs on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimlox::platform {

// The user's temporary folder, absolute, without a trailing separator.
// Windows: GetTempPathW. POSIX: $TMPDIR as given; when unset, the private folder
// /tmp/brimlox-<uid>, created with mode 0700 and refused (Failure) when it is not
// a folder of this user with that mode.
std::string temp_folder();

// An environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> get_env(const std::string& name);
// Sets (or, given nothing, removes) an environment variable of this process.
void set_env(const std::string& name, const std::optional<std::string>& value);

int process_id();

// A buffer of many megabytes about to be filled: where the system can, it is backed by
// large pages, so that filling it costs one page fault per 2 MB instead of one per 4 KB
// (a rendition of 100 MB passes through several such buffers, and on a virtual machine
// the faults were most of its update). Smaller buffers are left alone; nothing else
// changes.
void prefer_large_pages(const void* data, std::size_t bytes) noexcept;

// Called first thing by the process: a rendition of many megabytes passes through several
// buffers of its own size in turn, and each is to go back to the system when it is freed
// instead of staying in the heap beside the next (Linux: a fixed mmap threshold).
void prepare_memory_for_large_files() noexcept;

// How many more files this process may hold open together, beside those it holds now and
// the few it keeps anyway (a
// batch of replacements holds each temporary file open until its wait).
std::size_t files_open_at_once() noexcept;

// The system this process runs on, as the start-up line names it: "Windows x64",
// "Linux x86_64".
std::string system_name();

// Environment references (%NAME%) replaced by the variables' values, as Windows'
// ExpandEnvironmentStrings does it: a name that is not set stays as it is written.
std::string expand_environment(std::string_view text);

// A path as Windows programs store it (backslashes) in this system's own form.
// Windows: unchanged. POSIX: every backslash becomes a slash.
std::string from_windows_path(std::string_view path);

// True for a path that does not hang off a current folder. Windows: a drive letter
// with a separator ("C:\..."), or a UNC path ("\\server\share"). POSIX: a leading slash.
bool is_absolute_path(std::string_view path);

// The path separator the system writes ("\\" on Windows, "/" elsewhere).
const char* path_separator();
// The line end of text files the program writes for itself (its logs).
const char* text_line_end();

// One line (no line end) to standard error. On a Windows console every character
// shows; a redirected stream gets the code page with unmappable characters escaped.
void write_stderr_line(std::string_view utf8);
// Text to standard output, in the same way.
void write_stdout(std::string_view utf8);

// UTF-8 text <-> filesystem paths, without the narrow code page in between.
std::filesystem::path to_path(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// Opens a file for appending (created when missing). POSIX: never through a
// symbolic link. Returns nullptr and sets `error` when it cannot.
std::FILE* open_append(const std::filesystem::path& path, std::string& error);

}  // namespace brimlox::platform
