// Failures: one exception type for "an operation could not do its job", and the
// registry failure that discovery tells apart from every other one.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace brimlox {

// The message is UTF-8 text.
class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A file operation refused for want of a resource the system may have more of a moment
// later or with less asked at once: a full disk, a quota, a limit of open files. A run
// that meets one while working on many signatures together tries them in smaller groups.
class ResourceFailure : public Failure {
  public:
    using Failure::Failure;
};

// A file that was to be replaced is no longer the one that was read (another program
// saved it, or removed it, meanwhile): it is left as it is.
class FileChanged : public Failure {
  public:
    using Failure::Failure;
};

// A missing registry key, value or subkey index.
class RegistryError : public Failure {
  public:
    using Failure::Failure;
};

namespace detail {
template <typename T>
std::string to_message_piece(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else {
        return std::to_string(value);
    }
}
std::string fill_placeholders(std::string_view text, const std::string* pieces, std::size_t count);
}  // namespace detail

// Fills each "{}" of `text` in order with the next argument (strings as they are,
// numbers in decimal). Surplus placeholders stay as they are.
template <typename... Args>
std::string format_message(std::string_view text, const Args&... args) {
    const std::string pieces[] = {std::string(), detail::to_message_piece(args)...};
    return detail::fill_placeholders(text, pieces + 1, sizeof...(Args));
}

template <typename... Args>
[[noreturn]] void fail(std::string_view text, const Args&... args) {
    throw Failure(format_message(text, args...));
}

}  // namespace brimlox
