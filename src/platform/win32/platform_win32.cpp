/*
 * Answers the program's questions to the Windows process: environment, temporary folder, standard
 * streams, paths and system error text. Strings are UTF-8 on the caller's side; they are widened
 * for the wide Win32 calls and the results narrowed again. Output to both standard streams meets
 * in one helper that picks the encoding by the kind of handle. Failures mostly go through fail
 * with the system's message, but an unset variable is nullopt and a file that cannot be opened is
 * reported through a parameter.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "codepage.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "windows_support.hpp"

namespace brimlox::win32 {

std::string error_text(DWORD code) {
    ScopedLocalMemory<wchar_t*> buffer;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through this argument, hence the cast of a pointer to a pointer; ScopedLocalMemory frees it.
    // Ignoring inserts leaves a %1 in the message as it is, since no arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.out()), 0, nullptr);
    std::wstring text = n != 0 && buffer.valid() ? std::wstring(buffer.get(), n) : std::wstring();
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) return "Windows error " + std::to_string(code);
    return narrow(text);
}

}  // namespace brimlox::win32

namespace brimlox::platform {

namespace {

void write_handle(DWORD which, std::string_view utf8) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console, which takes UTF-16 directly. A stream redirected
    // to a file or pipe falls through and gets bytes from the codepage encoder.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = win32::widen(utf8);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    const std::string bytes = codepage::encode_escaped(utf8_decode_lenient(utf8));
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    // On success n excludes the terminating NUL, so at most MAX_PATH + 1 fits the buffer; a larger
    // n is the size that would have been needed, and the buffer then holds no path.
    if (n == 0 || n > MAX_PATH + 1)
        fail("Cannot get the temporary directory: {}", win32::error_text(GetLastError()));
    std::wstring path(buffer, n);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return win32::narrow(path);
}

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring wname = win32::widen(name);
    // This first call returns the size with the NUL, the second the length without it: "abc" gives
    // 4, then 3. A variable set to nothing gives 1, then 0, and so comes back as an empty string,
    // not nullopt.
    const DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
    value.resize(n);
    return win32::narrow(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring wide_value = value ? win32::widen(*value) : std::wstring();
    // A null value deletes the variable, while an empty string keeps it defined with no content.
    if (!SetEnvironmentVariableW(win32::widen(name).c_str(),
                                 value ? wide_value.c_str() : nullptr)) {
        fail("Cannot set the environment variable {}: {}", name, win32::error_text(GetLastError()));
    }
}

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

// Large pages need a privilege that users do not hold: the buffer is left as it is.
void prefer_large_pages(const void*, std::size_t) noexcept {}

// Handles have no limit a batch could reach.
std::size_t files_open_at_once() noexcept { return std::size_t{1} << 16; }

// The process heap already returns large blocks to the system.
void prepare_memory_for_large_files() noexcept {}

std::string system_name() {
    SYSTEM_INFO info;
    // The native call reports the machine's processor even to a 32-bit process on 64-bit Windows,
    // where GetSystemInfo would describe the emulated one.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "Windows x64";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return "Windows ARM64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "Windows x86";
        default:
            return "Windows";
    }
}

const char* path_separator() { return "\\"; }
const char* text_line_end() { return "\r\n"; }

void write_stderr_line(std::string_view utf8) {
    std::string line(utf8);
    line += "\r\n";
    write_handle(STD_ERROR_HANDLE, line);
}

void write_stdout(std::string_view utf8) {
    // The text below bypasses stdio, so anything still in its buffer must go out first to keep the
    // order. The bypass also skips stdio's newline translation, which the loop does instead:
    // "a\nb" becomes "a\r\nb".
    std::fflush(stdout);
    std::string text;
    for (char c : utf8) {
        if (c == '\n') text += '\r';
        text += c;
    }
    write_handle(STD_OUTPUT_HANDLE, text);
}

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(win32::widen(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) { return win32::narrow(path.native()); }

std::FILE* open_append(const std::filesystem::path& path, std::string& error) {
    // Binary mode writes line ends exactly as given. The caller must close the stream; error is
    // touched only when null is returned.
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr) error = win32::error_text(GetLastError());
    return file;
}

}  // namespace brimlox::platform

namespace brimlox::platform {

std::string expand_environment(std::string_view text) {
    const std::wstring wide = win32::widen(text);
    // Sizes here count the NUL. The environment may change between the calls, so a result larger
    // than the buffer sets the new size and the loop tries again.
    DWORD size = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    for (;;) {
        if (size == 0) fail("Cannot expand {}: {}", text, win32::error_text(GetLastError()));
        std::wstring out(size, L'\0');
        const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), out.data(), size);
        if (n == 0) fail("Cannot expand {}: {}", text, win32::error_text(GetLastError()));
        if (n <= size) {
            out.resize(n - 1);  // n counts the terminating NUL
            return win32::narrow(out);
        }
        size = n;
    }
}

std::string from_windows_path(std::string_view path) { return std::string(path); }

bool is_absolute_path(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // Two leading separators mean a network or device path. Otherwise a drive needs its separator:
    // "C:\x" passes, but "C:x" and "\x" still depend on the current folder or drive.
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && separator(path[2]);
}

}  // namespace brimlox::platform
