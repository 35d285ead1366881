// The platform's one header that includes <windows.h>; its Win32 sources include this instead.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "unicode.hpp"

#include "errors.hpp"

namespace brimlox::win32 {

inline std::wstring widen(std::string_view utf8) {
    const std::u16string u16 = utf8_to_utf16(utf8);
    return std::wstring(u16.begin(), u16.end());
}

inline std::string narrow(std::wstring_view wide) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// What ScopedHandle needs to know of one kind of handle: its type, the value that means
// none, and the call that gives it back to the system (true when that call succeeded).
// NULL never names a handle of any kind, whatever the kind's own "none" is.
struct FileHandleTraits {
    using handle_type = HANDLE;
    static handle_type invalid() { return INVALID_HANDLE_VALUE; }
    static bool close(handle_type h) { return CloseHandle(h) != 0; }
};

// FindFirstFileExW's handles look like file handles but go back through FindClose.
struct FindHandleTraits : FileHandleTraits {
    static bool close(handle_type h) { return FindClose(h) != 0; }
};

struct RegistryKeyTraits {
    using handle_type = HKEY;
    static handle_type invalid() { return nullptr; }
    static bool close(handle_type h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};

// Memory the system allocated for the caller (FORMAT_MESSAGE_ALLOCATE_BUFFER,
// GetSecurityInfo's descriptor), typed as the call hands it out.
template <typename Pointer>
struct LocalMemoryTraits {
    using handle_type = Pointer;
    static handle_type invalid() { return nullptr; }
    static bool close(handle_type h) { return LocalFree(h) == nullptr; }
};

// Owns one handle of the kind `Traits` describes and gives it back when it goes.
template <typename Traits>
class ScopedHandle {
  public:
    using handle_type = typename Traits::handle_type;

    ScopedHandle() : h_(Traits::invalid()) {}
    explicit ScopedHandle(handle_type h) : h_(h) {}
    ~ScopedHandle() { close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle(ScopedHandle&& other) noexcept : h_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            close();
            h_ = other.release();
        }
        return *this;
    }

    bool valid() const { return h_ != Traits::invalid() && h_ != handle_type{}; }
    handle_type get() const { return h_; }
    handle_type release() {
        const handle_type h = h_;
        h_ = Traits::invalid();
        return h;
    }
    // For the calls that hand a new handle out through a pointer; any held one goes first.
    handle_type* out() {
        close();
        return &h_;
    }
    // Gives the handle back now; false when the system refused (GetLastError tells why).
    bool close() {
        const bool ok = !valid() || Traits::close(h_);
        h_ = Traits::invalid();
        return ok;
    }

  private:
    handle_type h_;
};

using ScopedFileHandle = ScopedHandle<FileHandleTraits>;
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;
using ScopedRegistryKey = ScopedHandle<RegistryKeyTraits>;
template <typename Pointer>
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits<Pointer>>;

// Lends a file its write access for the moment: a read-only attribute taken off, and
// put back when this goes (Windows neither writes nor replaces a read-only file).
class ReadOnlyLifted {
  public:
    explicit ReadOnlyLifted(const std::wstring& path) : path_(path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
            return;
        if (!SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
            error_ = GetLastError();
            return;
        }
        attributes_ = attributes;
    }
    ~ReadOnlyLifted() {
        if (attributes_ != 0) SetFileAttributesW(path_.c_str(), attributes_);
    }
    ReadOnlyLifted(const ReadOnlyLifted&) = delete;
    ReadOnlyLifted& operator=(const ReadOnlyLifted&) = delete;
    // 0, or why the attribute could not be taken off.
    DWORD error() const { return error_; }
    // The file is now another's (renamed over): nothing to put back.
    void release() { attributes_ = 0; }

  private:
    std::wstring path_;
    DWORD attributes_ = 0;
    DWORD error_ = 0;
};

// The system's text for an error code, without its trailing line end.
std::string error_text(DWORD code);

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// A full disk, a quota, or no handle left: the same work may succeed when less is asked
// at once.
inline bool is_resource_error(DWORD code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
           code == kErrorDiskQuotaExceeded || code == ERROR_TOO_MANY_OPEN_FILES;
}

// A failed call's Failure (a ResourceFailure for the errors above), with `text`'s
// placeholders filled and the system's message last.
template <typename... Args>
[[noreturn]] void fail_system(DWORD code, std::string_view text, const Args&... args) {
    const std::string message = format_message(text, args..., error_text(code));
    if (is_resource_error(code)) throw ResourceFailure(message);
    throw Failure(message);
}

}  // namespace brimlox::win32
