#include "../file_attributes.hpp"

#include "platform/win32/windows_support.hpp"

namespace brimlox::test {

std::optional<std::uint32_t> file_attributes(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return attributes;
}

bool set_file_attributes(const std::filesystem::path& path, std::uint32_t attributes) {
    return SetFileAttributesW(path.c_str(), attributes) != 0;
}

}  // namespace brimlox::test
