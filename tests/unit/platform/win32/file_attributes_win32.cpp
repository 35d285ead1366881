/*
 * Reads and sets a file's attributes and creation time through the Windows API. A failed call
 * comes back as nothing or false, without the system's error code.
 */
#include "../file_attributes.hpp"

#include "win32/windows_support.hpp"

namespace brimlox::test {

std::optional<std::uint32_t> file_attributes(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

bool set_file_attributes(const std::filesystem::path& path, std::uint32_t attributes) {
    return SetFileAttributesW(path.c_str(), attributes) != 0;
}

std::optional<std::uint64_t> file_creation_time(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
           data.ftCreationTime.dwLowDateTime;
}

bool set_file_creation_time(const std::filesystem::path& path, std::uint64_t time) {
    // OPEN_EXISTING never creates a file, and FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be
    // opened too.
    win32::ScopedFileHandle h(CreateFileW(
        path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return false;
    FILETIME created;
    created.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
    created.dwHighDateTime = static_cast<DWORD>(time >> 32);
    // The null pointers leave the last access and last write times as they are.
    return SetFileTime(h.get(), &created, nullptr, nullptr) != 0;
}

}  // namespace brimlox::test
