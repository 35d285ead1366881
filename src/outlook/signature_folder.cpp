// Where Outlook keeps a user's signatures in the field: the folder the registry names (its
// name is localized), each signature's support folder as Word named it, and whether
// Outlook's roaming signatures may replace what the run writes.
#include <utility>

#include "codepage.hpp"
#include "file_system.hpp"
#include "logger.hpp"
#include "platform.hpp"
#include "signature_store.hpp"
#include "signature_store_detail.hpp"
#include "unicode.hpp"

namespace brimlox {

using store_detail::add_once;
using store_detail::query;
using store_detail::registry_text;

namespace {

std::string with_trailing_separator(std::string path) {
    const char sep = platform::path_separator()[0];
    if (path.empty() || (path.back() != sep && path.back() != '/')) path += sep;
    return path;
}

// The value's text when it is a string type; nothing for any other type.
std::optional<std::string> registry_string(const registry::Value& value) {
    if (value.type != registry::kRegSz && value.type != registry::kRegExpandSz) return std::nullopt;
    return registry_text(value.data);
}

}  // namespace

bool is_usable_folder_value(std::string_view value) {
    if (value.find_first_not_of(" \t") == std::string_view::npos) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 ||
            std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        if (c == ':' && i != 1) return false;
    }
    return true;
}

SignatureFolderChoice resolve_signature_folder(const registry::Key* current_user,
                                               const std::string& appdata) {
    const std::string sep = platform::path_separator();
    const std::string microsoft = appdata + sep + "Microsoft" + sep;
    SignatureFolderChoice choice{microsoft + "Signatures" + sep, "default", {}};
    if (current_user == nullptr) return choice;
    for (const char* key_path : {kOfficeGeneralKey, kOffice15GeneralKey}) {
        registry::Value value;
        try {
            value = current_user->open_subkey(key_path)->query_value(kSignaturesValue);
        } catch (const std::exception&) {
            continue;  // missing here: the older version may have it
        }
        const std::string source =
            format_message("HKEY_CURRENT_USER\\{}\\{}", key_path, kSignaturesValue);
        std::optional<std::string> text = registry_string(value);
        if (text && value.type == registry::kRegExpandSz) {
            try {
                text = platform::expand_environment(*text);
            } catch (const std::exception&) {
                text.reset();
            }
        }
        if (text && is_usable_folder_value(*text)) {
            std::string folder = platform::from_windows_path(*text);
            if (!platform::is_absolute_path(folder)) {
                while (!folder.empty() && (folder.front() == sep[0] || folder.front() == '/'))
                    folder.erase(0, 1);
                folder = microsoft + folder;
            }
            return {with_trailing_separator(folder), source, {}};
        }
        choice.warning = format_message(
            "The value {} of {} is not a usable signature folder. Using {} instead.",
            kSignaturesValue, format_message("HKEY_CURRENT_USER\\{}", key_path), choice.folder);
        return choice;
    }
    return choice;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_lower(text[at + i]) != word[i]) return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The attributes of the tag whose name ends at `at`, up to its '>'; names in lower case,
// values as written (quotes removed, &amp; read as '&').
std::vector<std::pair<std::string, std::string>> tag_attributes(std::string_view html,
                                                                std::size_t at) {
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t i = at;
    for (;;) {
        while (i < html.size() && (is_blank(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size() || html[i] == '>') return attributes;
        std::string name;
        while (i < html.size() && !is_blank(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/') {
            name += ascii_lower(html[i++]);
        }
        while (i < html.size() && is_blank(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_blank(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const std::size_t end = html.find(quote, i);
                if (end == std::string_view::npos) return attributes;
                value = html.substr(i, end - i);
                i = end + 1;
            } else {
                while (i < html.size() && !is_blank(html[i]) && html[i] != '>') value += html[i++];
            }
        }
        for (std::size_t amp = value.find("&amp;"); amp != std::string::npos;
             amp = value.find("&amp;", amp + 1)) {
            value.erase(amp + 1, 4);
        }
        if (!name.empty()) attributes.emplace_back(std::move(name), std::move(value));
    }
}

// The folder a rendition's File-List link names, as UTF-8: the text taken by its
// byte-order mark, else as UTF-8 when it is valid UTF-8, else in the code page.
std::optional<std::string> linked_folder(std::string_view bytes) {
    // Word writes the link in the head; a large signature is not decoded whole for it.
    constexpr std::size_t kHead = std::size_t{64} * 1024;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        const bool big_endian = bytes[0] == '\xFE';
        bytes = bytes.substr(2, 2 * kHead);
        if (bytes.size() % 2 != 0) bytes.remove_suffix(1);
        // Nor a surrogate pair cut in two by the end of the head.
        if (bytes.size() >= 2) {
            const auto high = static_cast<unsigned char>(bytes[bytes.size() - (big_endian ? 2 : 1)]);
            if (high >= 0xD8 && high <= 0xDB) bytes.remove_suffix(2);
        }
        const auto text = utf16_decode_bytes(bytes, big_endian);
        return file_list_folder(text ? utf8_encode(*text) : std::string());
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.size() > kHead) {
        // Cut after an ASCII byte, so that no character is cut in two.
        std::size_t end = kHead;
        while (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0x80) --end;
        bytes = bytes.substr(0, end);
    }
    if (utf8_valid(bytes)) return file_list_folder(bytes);
    // One byte per character: the markup is found in the bytes themselves, and only the
    // name found needs the code page.
    if (codepage::code_page_is_single_byte()) {
        std::optional<std::string> raw = file_list_folder(bytes);
        if (!raw) return raw;
        return utf8_encode(codepage::decode(*raw));
    }
    try {
        return file_list_folder(utf8_encode(codepage::decode(bytes)));
    } catch (const std::exception&) {
        return file_list_folder(utf8_encode(utf8_decode_lenient(bytes)));
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The names a percent-encoded folder name may stand for: as written, its escapes read as
// UTF-8, and read in the code page (Word encodes in the page's own bytes: "M%FCller").
std::vector<std::string> folder_name_candidates(const std::string& written) {
    std::vector<std::string> names{written};
    if (written.find('%') == std::string::npos) return names;
    std::string bytes;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '%' && i + 2 < written.size() && hex_digit(written[i + 1]) >= 0 &&
            hex_digit(written[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(written[i + 1]) * 16 + hex_digit(written[i + 2]));
            i += 2;
        } else {
            bytes += written[i];
        }
    }
    if (utf8_decode(bytes)) add_once(names, bytes);
    try {
        add_once(names, utf8_encode(codepage::decode(bytes)));
    } catch (const std::exception&) {
    }
    return names;
}

}  // namespace

std::optional<std::string> file_list_folder(std::string_view html) {
    for (std::size_t at = html.find('<'); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        if (html.substr(at, 4) == "<!--") {
            at = html.find("-->", at + 4);
            if (at == std::string_view::npos) break;
            continue;
        }
        if (!starts_with_nocase(html, at + 1, "link") || at + 5 >= html.size() ||
            !(is_blank(html[at + 5]) || html[at + 5] == '/' || html[at + 5] == '>')) {
            continue;
        }
        std::string rel, href;
        bool has_href = false;
        for (auto& [name, value] : tag_attributes(html, at + 5)) {
            if (name == "rel") rel = value;
            if (name == "href") {
                href = value;
                has_href = true;
            }
        }
        std::string rel_lower;
        for (char c : rel) rel_lower += ascii_lower(c);
        if (rel_lower != "file-list" || !has_href) continue;
        // One folder level beside the .htm: "F/filelist.xml". Anything else (a path
        // upwards, an absolute URL, a deeper folder) is not the support folder.
        const std::size_t slash = href.find('/');
        if (slash == std::string::npos || slash == 0 ||
            href.find_first_of("/\\", slash + 1) != std::string::npos ||
            href.find_first_of(":\\") != std::string::npos) {
            return std::nullopt;
        }
        std::string folder = href.substr(0, slash);
        if (folder == "." || folder == "..") return std::nullopt;
        return folder;
    }
    return std::nullopt;
}

std::string support_folder_name(const RunContext& ctx, const std::string& signature_name,
                                const std::string* htm) noexcept {
    std::string fallback;
    try {
        fallback = signature_name + "_files";
        // The caller's .htm is looked at where it is, never copied (it may be megabytes).
        std::string read;
        if (htm == nullptr)
            read = ctx.fs().read_file(signature_file_path(ctx, EXT_HTM, signature_name));
        if (const std::optional<std::string> written = linked_folder(htm != nullptr ? *htm : read)) {
            for (const std::string& name : folder_name_candidates(*written)) {
                if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
                    continue;
                if (ctx.fs().entry_type(ctx.signatures_folder + name) ==
                    platform::EntryType::Folder)
                    return name;
            }
        }
    } catch (const std::exception&) {
        // Unreadable: the backup meets the same file and says so.
    }
    return fallback;
}

namespace {

// Whether the key says the roaming signatures are off; nothing when it holds none of
// the values (as a DWORD).
std::optional<bool> roaming_turned_off(const registry::Key& current_user, const char* key_path) {
    std::unique_ptr<registry::Key> key;
    try {
        key = current_user.open_subkey(key_path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<bool> off;
    for (const char* name : kRoamingValues) {
        const std::optional<registry::Value> value = query(*key, name);
        if (!value || value->type != registry::kRegDword || value->data.size() != 4) continue;
        const bool one = value->data == std::string_view("\x01\0\0\0", 4);
        off = off.value_or(false) || one;
    }
    return off;
}

}  // namespace

bool roaming_signatures_enabled(const registry::Key& current_user) noexcept {
    try {
        try {
            current_user.open_subkey(kOffice16Key);
        } catch (const RegistryError&) {
            return false;  // no Outlook 16.0 for this user: nothing roams
        }
        if (const auto policy = roaming_turned_off(current_user, kRoamingPolicyKey))
            return !*policy;
        return !roaming_turned_off(current_user, kRoamingUserKey).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace brimlox
