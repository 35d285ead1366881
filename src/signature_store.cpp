#include "signature_store.hpp"

#include <algorithm>
#include <utility>

#include "casefold.hpp"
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

void init_signature_store() {
    const auto appdata = platform::get_env("APPDATA");
    if (!appdata || appdata->empty()) fail("The environment variable APPDATA is not set");
    const std::string sep = platform::path_separator();
    SIGNATURES_DIR = *appdata + sep + "Microsoft" + sep + "Signatures" + sep;
    BACKUP_DIR = TMP_DIR + sep + "BrimloxSignatureBackup" + sep;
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

std::string _get_string_from_registry_value(const registry::Value& registry_value) {
    if (registry_value.type == registry::REG_SZ_TYPE) return registry_text(registry_value.data);
    if (registry_value.type != registry::REG_BINARY_TYPE) {
        fail("Unknown type {} found for Outlook Account Name", registry_value.type);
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
                add_once(names, _get_string_from_registry_value(*signature));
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
        platform::copy_tree_keeping_times(SIGNATURES_DIR + signature_name + "_files",
                                          BACKUP_DIR + signature_name + "_files");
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
