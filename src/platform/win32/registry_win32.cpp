/*
 * Reads the current user's registry through the Key interface. Reading starts at the predefined
 * root, and each subkey opened from a key becomes an independent object with its own handle. Every
 * key carries its full path, used only to word errors, and any failed call ends in a
 * RegistryError. Names are converted between UTF-8 and UTF-16 here, but value data is passed on as
 * raw bytes with its type.
 */
#include "registry.hpp"
#include "windows_support.hpp"

namespace brimlox::registry {

namespace {

// Every failure of the registry API is a registry failure: a key that is missing and
// one that may not be opened both end a discovery step the same way.
[[noreturn]] void registry_failure(LSTATUS status, std::string_view what, std::string_view name) {
    // Registry calls return their error code directly instead of through GetLastError, so the
    // status itself is turned into text.
    throw RegistryError(format_message("Cannot {} {}: {}", what, name,
                                       win32::error_text(static_cast<DWORD>(status))));
}

class Win32Key : public Key {
  public:
    // The predefined HKEY_CURRENT_USER, which is never closed.
    Win32Key(HKEY predefined, std::string path) : handle_(predefined), path_(std::move(path)) {}
    // A key this object opened and closes.
    Win32Key(win32::ScopedRegistryKey opened, std::string path)
        : owned_(std::move(opened)), handle_(owned_.get()), path_(std::move(path)) {}

    std::unique_ptr<Key> open_subkey(std::string_view path) const override {
        // The full path serves messages only; the open below is relative to this key's handle.
        std::string full = path_.empty() ? std::string(path) : path_ + "\\" + std::string(path);
        win32::ScopedRegistryKey opened;
        const LSTATUS status =
            RegOpenKeyExW(handle_, win32::widen(path).c_str(), 0, KEY_READ, opened.out());
        if (status != ERROR_SUCCESS) registry_failure(status, "open the registry key", full);
        return std::make_unique<Win32Key>(std::move(opened), std::move(full));
    }

    Value query_value(std::string_view name) const override {
        const std::wstring wide = win32::widen(name);
        std::string data(256, '\0');
        for (;;) {
            DWORD type = 0;
            // In goes the buffer's size, out comes the size of the data in bytes. When 256 bytes
            // are too few, it holds the size needed, and the loop asks again because the value may
            // have grown meanwhile.
            auto size = static_cast<DWORD>(data.size());
            const LSTATUS status = RegQueryValueExW(handle_, wide.c_str(), nullptr, &type,
                                                    reinterpret_cast<BYTE*>(data.data()), &size);
            if (status == ERROR_MORE_DATA) {
                data.resize(size);
                continue;
            }
            if (status != ERROR_SUCCESS) {
                registry_failure(status, "read the registry value",
                                 "\"" + std::string(name) + "\" of " + path_);
            }
            data.resize(size);
            return Value{std::move(data), static_cast<std::uint32_t>(type)};
        }
    }

    std::string subkey_name(std::uint32_t index) const override {
        // A key name has at most 255 characters.
        std::wstring name(256, L'\0');
        for (;;) {
            // Set anew on each try, because the call overwrites it: the capacity with the NUL goes
            // in, the length without it comes out. Unlike the value query, this call does not
            // report the size needed, so the buffer doubles, 256 to 512.
            auto length = static_cast<DWORD>(name.size());
            const LSTATUS status = RegEnumKeyExW(handle_, index, name.data(), &length, nullptr,
                                                 nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA) {
                name.resize(name.size() * 2);
                continue;
            }
            // An index past the last subkey lands here too, so the end of an enumeration also
            // arrives as a RegistryError.
            if (status != ERROR_SUCCESS) {
                registry_failure(status, "enumerate the registry key",
                                 path_ + " at index " + std::to_string(index));
            }
            name.resize(length);
            return win32::narrow(name);
        }
    }

  private:
    win32::ScopedRegistryKey owned_;  // empty for HKEY_CURRENT_USER
    // Must stay declared after owned_: members are initialised in declaration order, and the
    // second constructor reads this handle out of owned_.
    HKEY handle_;
    std::string path_;  // for messages
};

}  // namespace

std::unique_ptr<Key> open_current_user() {
    return std::make_unique<Win32Key>(HKEY_CURRENT_USER, "HKEY_CURRENT_USER");
}

}  // namespace brimlox::registry
