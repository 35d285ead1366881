#include "../file_attributes.hpp"

namespace brimlox::test {

std::optional<std::uint32_t> file_attributes(const std::filesystem::path&) { return std::nullopt; }

bool set_file_attributes(const std::filesystem::path&, std::uint32_t) { return false; }

// Linux keeps a birth time (statx) but lets no program set it, so a copy cannot carry it.
std::optional<std::uint64_t> file_creation_time(const std::filesystem::path&) {
    return std::nullopt;
}

bool set_file_creation_time(const std::filesystem::path&, std::uint64_t) { return false; }

}  // namespace brimlox::test
