// Read-only access to HKEY_CURRENT_USER. Windows: RegOpenKeyExW, RegQueryValueExW,
// RegEnumKeyExW. POSIX stand-in: a registry file read once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace brimlox::registry {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;

// A value as the registry stores it: the raw bytes (string types as UTF-16LE,
// including their terminating NUL when the writer stored one) and the type number.
struct Value {
    std::string data;
    std::uint32_t type = 0;
};

// An open key; closed when the object goes. Every call raises RegistryError for a
// missing key, value or index; anything else is an ordinary Failure.
class Key {
  public:
    virtual ~Key() = default;
    // `path` is relative, its parts separated by backslashes (a trailing one is allowed).
    virtual std::unique_ptr<Key> open_subkey(std::string_view path) const = 0;
    // "" is the default value.
    virtual Value query_value(std::string_view name) const = 0;
    virtual std::string subkey_name(std::uint32_t index) const = 0;
};

// HKEY_CURRENT_USER. The stand-in reads its file afresh on every call (the run holds
// the key it opened at start-up); a file it cannot parse is an ordinary Failure naming
// the file and the line.
std::unique_ptr<Key> open_current_user();

}  // namespace brimlox::registry
