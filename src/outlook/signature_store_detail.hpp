// Pieces the signature store's files share.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "registry.hpp"
#include "unicode.hpp"

namespace brimlox::store_detail {

// A REG_SZ as Windows programs read it: UTF-16LE up to the first NUL, which the writer
// may or may not have stored; a stray odd byte is no part of any character.
inline std::string registry_text(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        units += unit;
    }
    return utf16_to_utf8(units);
}

inline std::optional<registry::Value> query(const registry::Key& key, std::string_view name) {
    try {
        return key.query_value(name);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

inline void add_once(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
    }
}

}  // namespace brimlox::store_detail
