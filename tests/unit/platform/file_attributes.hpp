// Windows file attributes for tests of the write-back; elsewhere there are none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brimlox::test {

inline constexpr std::uint32_t kAttributeHidden = 0x2;  // FILE_ATTRIBUTE_HIDDEN
inline constexpr std::uint32_t kAttributeSystem = 0x4;  // FILE_ATTRIBUTE_SYSTEM

// Nothing where the system has no such attributes (or the file cannot be asked).
std::optional<std::uint32_t> file_attributes(const std::filesystem::path& path);
bool set_file_attributes(const std::filesystem::path& path, std::uint32_t attributes);

}  // namespace brimlox::test
