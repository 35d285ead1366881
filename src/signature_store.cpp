#include "signature_store.hpp"

#include <algorithm>
#include <utility>

#include "casefold.hpp"
#include "platform/codepage.hpp"
#include "common.hpp"
#include "errors.hpp"
#include "logger.hpp"
#include "platform/file_contents.hpp"
#include "platform/file_tree.hpp"
#include "platform/platform.hpp"
#include "unicode.hpp"

namespace brimlox {

std::string SIGNATURES_DIR;
std::string BACKUP_DIR;

namespace {

SignatureFolderChoice& signatures_dir_choice() {
    static SignatureFolderChoice choice;
    return choice;
}

std::string with_trailing_separator(std::string path) {
    const char sep = platform::path_separator()[0];
    if (path.empty() || (path.back() != sep && path.back() != '/')) path += sep;
    return path;
}

// The value's text when it is a string type; nothing for any other type.
std::optional<std::string> registry_string(const registry::Value& value);

}  // namespace

bool _is_usable_folder_value(std::string_view value) {
    if (value.find_first_not_of(" \t") == std::string_view::npos) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        if (c == ':' && i != 1) return false;
    }
    return true;
}

SignatureFolderChoice _resolve_signatures_dir(const registry::Key* current_user,
                                              const std::string& appdata) {
    const std::string sep = platform::path_separator();
    const std::string microsoft = appdata + sep + "Microsoft" + sep;
    SignatureFolderChoice choice{microsoft + "Signatures" + sep, "default", {}};
    if (current_user == nullptr) return choice;
    for (const char* key_path : {OFFICE_GENERAL_KEY, OFFICE_15_GENERAL_KEY}) {
        registry::Value value;
        try {
            value = current_user->open_subkey(key_path)->query_value(SIGNATURES_VALUE);
        } catch (const std::exception&) {
            continue;  // missing here: the older version may have it
        }
        const std::string source = format_message("HKEY_CURRENT_USER\\{}\\{}", key_path,
                                                  SIGNATURES_VALUE);
        std::optional<std::string> text = registry_string(value);
        std::string folder;
        if (text && value.type == registry::REG_EXPAND_SZ_TYPE) {
            try {
                text = platform::expand_environment(*text);
            } catch (const std::exception&) {
                text.reset();
            }
        }
        if (text && _is_usable_folder_value(*text)) {
            folder = platform::from_windows_path(*text);
            if (!platform::is_absolute_path(folder)) {
                while (!folder.empty() && (folder.front() == sep[0] || folder.front() == '/'))
                    folder.erase(0, 1);
                folder = microsoft + folder;
            }
            return {with_trailing_separator(folder), source, {}};
        }
        choice.warning = format_message(
            "The value {} of {} is not a usable signature folder. Using {} instead.",
            SIGNATURES_VALUE, format_message("HKEY_CURRENT_USER\\{}", key_path), choice.folder);
        return choice;
    }
    return choice;
}

const SignatureFolderChoice& _signatures_dir_choice() { return signatures_dir_choice(); }

void init_signature_store() {
    const auto appdata = platform::get_env("APPDATA");
    if (!appdata || appdata->empty()) fail("The environment variable APPDATA is not set");
    std::unique_ptr<registry::Key> current_user;
    try {
        current_user = registry::open_current_user();
    } catch (const std::exception&) {
        // A registry that cannot be read fails the run where discovery reads it.
    }
    signatures_dir_choice() = _resolve_signatures_dir(current_user.get(), *appdata);
    SIGNATURES_DIR = signatures_dir_choice().folder;
    BACKUP_DIR = TMP_DIR + platform::path_separator() + "BrimloxSignatureBackup" +
                 platform::path_separator();
}

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A REG_SZ as Windows programs read it: UTF-16LE up to the first NUL, which the writer
// may or may not have stored; a stray odd byte is no part of any character.
std::string registry_text(std::string_view bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        units += unit;
    }
    return utf16_to_utf8(units);
}

std::optional<std::string> registry_string(const registry::Value& value) {
    if (value.type != registry::REG_SZ_TYPE && value.type != registry::REG_EXPAND_SZ_TYPE)
        return std::nullopt;
    return registry_text(value.data);
}

std::optional<registry::Value> query(const registry::Key& key, std::string_view name) {
    try {
        return key.query_value(name);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

void add_once(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
    }
}

// Splits at the last dot, which the extension keeps; a name without a dot, or whose
// dots all stand at its start, has no extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos ||
        name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

// A backed-up file put back whole or not at all, with its times.
void restore_file(const std::string& from, const std::string& to) {
    platform::replace_file_atomically(to, platform::read_file_bytes(from));
    platform::copy_file_times(from, to);
}

// Makes the folder `to` hold what the backed-up folder `from` holds, one whole file at a
// time, so that a crash at any moment leaves no file half-copied and the folder never
// missing. Files that are already equal are not rewritten; the run never changes the
// support folder, so after its own failure there is usually nothing to write.
void restore_folder(const std::string& from, const std::string& to) {
    const platform::EntryType there = platform::entry_type(to);
    if (there != platform::EntryType::directory) {
        if (there != platform::EntryType::missing) platform::remove_tree(to);
        platform::copy_tree_keeping_times(from, to);
        return;
    }
    const std::vector<std::string> wanted = platform::list_directory(from);
    for (const std::string& name : platform::list_directory(to)) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end())
            platform::remove_tree(join_path(to, name));
    }
    for (const std::string& name : wanted) {
        const std::string source = join_path(from, name);
        const std::string target = join_path(to, name);
        const platform::EntryType have = platform::entry_type(target);
        if (platform::entry_type(source) == platform::EntryType::directory) {
            restore_folder(source, target);
        } else if (have == platform::EntryType::file &&
                   platform::read_file_bytes(target) == platform::read_file_bytes(source)) {
            platform::copy_file_times(source, target);
        } else {
            if (have != platform::EntryType::file && have != platform::EntryType::missing)
                platform::remove_tree(target);
            restore_file(source, target);
        }
    }
    platform::copy_file_times(from, to);
}

}  // namespace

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

// A rendition's text as UTF-8, for looking at its markup: by its byte-order mark, else
// UTF-8 when it is valid UTF-8, else the code page.
std::string text_for_scanning(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        const bool big_endian = bytes[0] == '\xFE';
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) bytes.remove_suffix(1);
        const auto text = utf16_decode_bytes(bytes, big_endian);
        return text ? utf8_encode(*text) : std::string();
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (utf8_decode(bytes)) return std::string(bytes);
    try {
        return utf8_encode(codepage::decode(bytes));
    } catch (const std::exception&) {
        return utf8_encode(utf8_decode_lenient(bytes));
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

std::optional<std::string> _file_list_folder(std::string_view html) {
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

std::string _get_support_folder_name(const std::string& signature_name) noexcept {
    std::string fallback;
    try {
        fallback = signature_name + "_files";
        const std::string html = text_for_scanning(
            platform::read_file_bytes(_get_signature_path(EXT_HTM, signature_name)));
        if (const std::optional<std::string> written = _file_list_folder(html)) {
            for (const std::string& name : folder_name_candidates(*written)) {
                if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")
                    continue;
                if (platform::entry_type(SIGNATURES_DIR + name) == platform::EntryType::directory)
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
    for (const char* name : ROAMING_VALUES) {
        const std::optional<registry::Value> value = query(*key, name);
        if (!value || value->type != registry::REG_DWORD_TYPE || value->data.size() != 4) continue;
        const bool one = value->data == std::string_view("\x01\0\0\0", 4);
        off = off.value_or(false) || one;
    }
    return off;
}

}  // namespace

bool _roaming_signatures_enabled(const registry::Key& current_user) noexcept {
    try {
        try {
            current_user.open_subkey(OFFICE_16_KEY);
        } catch (const RegistryError&) {
            return false;  // no Outlook 16.0 for this user: nothing roams
        }
        if (const auto policy = roaming_turned_off(current_user, ROAMING_POLICY_KEY))
            return !*policy;
        return !roaming_turned_off(current_user, ROAMING_USER_KEY).value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

std::string _get_signature_path(std::string_view ext, std::string_view signature_name) {
    return SIGNATURES_DIR + std::string(signature_name) + std::string(ext);
}

std::optional<std::string> _get_profile_name(const registry::Key& reg_acc) {
    try {
        // The profile name is taken as text whatever type the value claims.
        return registry_text(reg_acc.open_subkey(OUTLOOK_KEY)->query_value("DefaultProfile").data);
    } catch (const RegistryError&) {
    }
    LOG_DEBUG("No Default Profile found. Picking the first available profile");
    try {
        return reg_acc.open_subkey(OUTLOOK_PROFILES_KEY)->subkey_name(0);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

std::unique_ptr<registry::Key> _get_outlook_signature_registry_key() {
    const std::unique_ptr<registry::Key> current_user = registry::open_current_user();
    // The profile name comes from the 16.0 keys also when the account list is sought
    // under 15.0, and it is asked for once per attempt.
    for (const char* accounts_key : {OUTLOOK_ACCOUNTS_KEY, OUTLOOK_15_ACCOUNTS_KEY}) {
        const std::optional<std::string> profile = _get_profile_name(*current_user);
        if (!profile) continue;
        try {
            return current_user->open_subkey(format_message(accounts_key, *profile));
        } catch (const RegistryError&) {
        }
    }
    return nullptr;
}

std::string _get_string_from_registry_value(const registry::Value& registry_value,
                                            std::string_view value_name) {
    if (registry_value.type == registry::REG_SZ_TYPE) return registry_text(registry_value.data);
    if (registry_value.type != registry::REG_BINARY_TYPE) {
        fail("Unknown type {} found for Outlook {}", registry_value.type, value_name);
    }
    std::string_view bytes = registry_value.data;
    if (bytes.size() % 2 != 0) {
        fail(
            "Cannot read a binary registry value of {} bytes as UTF-16 text: the number of "
            "bytes is odd",
            bytes.size());
    }
    bool big_endian = false;
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        bytes.remove_prefix(2);
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        big_endian = true;
        bytes.remove_prefix(2);
    }
    std::optional<std::u32string> text = utf16_decode_bytes(bytes, big_endian);
    if (!text) {
        fail(
            "Cannot read a binary registry value as UTF-16 text: it holds an unpaired "
            "surrogate");
    }
    if (!text->empty() && text->back() == U'\0') text->pop_back();
    return utf8_encode(*text);
}

std::vector<std::string> _find_signatures_for_email(const std::string& email_address) {
    const std::u32string address = utf8_decode_lenient(email_address);
    if (std::all_of(address.begin(), address.end(), is_white_space)) {
        LOG_DEBUG("Empty email address provided. Will not match Signatures.");
        return {};
    }
    const std::unique_ptr<registry::Key> accounts = _get_outlook_signature_registry_key();
    if (!accounts) {
        LOG_ERROR("No Outlook registry entry found for default user. Will not match Signatures.");
        return {};
    }
    const std::u32string wanted = casefold(address);
    std::vector<std::string> names;
    // An account that cannot be read is passed over, so that it hides neither the
    // accounts after it nor the other signature of its own.
    for (std::uint32_t index = 0;; ++index) {
        std::string subkey;
        try {
            subkey = accounts->subkey_name(index);
        } catch (const RegistryError&) {
            break;
        }
        std::unique_ptr<registry::Key> account;
        try {
            account = accounts->open_subkey(subkey);
        } catch (const RegistryError&) {
            continue;
        }
        const std::optional<registry::Value> account_name = query(*account, "Account Name");
        if (!account_name) continue;
        if (casefold(utf8_decode_lenient(_get_string_from_registry_value(*account_name))) !=
            wanted) {
            continue;
        }
        for (const char* value_name : {"New Signature", "Reply-Forward Signature"}) {
            if (const auto signature = query(*account, value_name)) {
                add_once(names, _get_string_from_registry_value(*signature, value_name));
            }
        }
    }
    return names;
}

std::vector<std::string> _list_signatures(const std::string& email_address) {
    const std::vector<std::string> wanted = _find_signatures_for_email(email_address);
    const std::vector<std::string> entries = platform::list_directory(SIGNATURES_DIR);
    const auto listed = [&](const std::string& name) {
        return std::find(entries.begin(), entries.end(), name) != entries.end();
    };
    std::vector<std::string> accepted;
    for (const std::string& entry : entries) {
        const auto [base_view, ext] = split_extension(entry);
        const std::string base(base_view);
        if (ext.empty() || std::find(wanted.begin(), wanted.end(), base) == wanted.end() ||
            std::find(accepted.begin(), accepted.end(), base) != accepted.end()) {
            continue;
        }
        if (!listed(base + EXT_HTM) || !listed(base + EXT_RTF) || !listed(base + EXT_TXT)) {
            LOG_ERROR(format_message("Not all required files found for Signature '{}'. Continuing.",
                                     base));
            continue;
        }
        accepted.push_back(base);
    }
    return accepted;
}

void _backup_signature(const std::string& signature_name) noexcept {
    try {
        if (platform::entry_type(BACKUP_DIR) != platform::EntryType::missing) {
            LOG_WARNING("Previous backup encountered. Will remove it now.");
            platform::remove_tree(BACKUP_DIR);
        }
        platform::create_private_directory(BACKUP_DIR);
        for (const char* ext : EXTENSIONS) {
            platform::copy_file_keeping_times(_get_signature_path(ext, signature_name),
                                              BACKUP_DIR + signature_name + ext);
        }
        const std::string support = _get_support_folder_name(signature_name);
        if (platform::entry_type(SIGNATURES_DIR + support) == platform::EntryType::missing) {
            // Signatures made by scripts often have none; nothing is wrong with them.
            LOG_DEBUG(format_message("Signature '{}' has no support folder {}. Backed up without one.",
                                     signature_name, SIGNATURES_DIR + support));
        } else {
            platform::copy_tree_keeping_times(SIGNATURES_DIR + support, BACKUP_DIR + support);
        }
    } catch (const std::exception& e) {
        LOG_ERROR(format_message("Failed to create backup of Signature '{}'. With error: {}",
                                 signature_name, e.what()));
    }
}

void _clear_backup() noexcept {
    try {
        if (platform::entry_type(BACKUP_DIR) != platform::EntryType::missing) {
            platform::remove_tree(BACKUP_DIR);
        }
    } catch (const std::exception& e) {
        LOG_ERROR(
            format_message("Failed to clear Signature backup directory. With error: {}", e.what()));
    }
}

void _restore_backup() noexcept {
    try {
        const platform::EntryType backup = platform::entry_type(BACKUP_DIR);
        if (backup == platform::EntryType::missing) return;
        if (backup == platform::EntryType::symlink) {
            // Not ours: restoring from it would copy whatever it points to over the
            // user's signatures.
            LOG_WARNING(format_message(
                "The backup folder {} is a symbolic link. Removed it without restoring from it.",
                BACKUP_DIR));
            platform::remove_tree(BACKUP_DIR);
            return;
        }
        for (const std::string& name : platform::list_directory(BACKUP_DIR)) {
            const std::string from = BACKUP_DIR + name;
            const std::string to = SIGNATURES_DIR + name;
            // Each file is put back whole or not at all: a restore cut short by a crash
            // must not leave a half-copied rendition, which the next run would keep once
            // it has deleted this backup.
            if (platform::entry_type(from) == platform::EntryType::directory) {
                restore_folder(from, to);
            } else {
                restore_file(from, to);
            }
        }
    } catch (const std::exception& e) {
        LOG_ERROR(
            format_message("Failed to restore backed up Signature. With error: {}", e.what()));
    }
}

}  // namespace brimlox
