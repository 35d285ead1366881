// Windows file attributes and creation times for tests of the write-back and the
// backup; elsewhere there are none.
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

// A file's creation time in the system's units (FILETIME: 100 ns since 1601), or nothing
// where files have none that a program may set.
std::optional<std::uint64_t> file_creation_time(const std::filesystem::path& path);
bool set_file_creation_time(const std::filesystem::path& path, std::uint64_t time);

}  // namespace brimlox::test
