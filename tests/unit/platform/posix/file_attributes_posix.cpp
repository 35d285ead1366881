#include "../file_attributes.hpp"

namespace brimlox::test {

std::optional<std::uint32_t> file_attributes(const std::filesystem::path&) { return std::nullopt; }

bool set_file_attributes(const std::filesystem::path&, std::uint32_t) { return false; }

}  // namespace brimlox::test
