// The Outlook signature store: which signatures belong to an address, and their backup.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace brimlox {

inline constexpr const char* EXT_TXT = ".txt";
inline constexpr const char* EXT_HTM = ".htm";
inline constexpr const char* EXT_RTF = ".rtf";
// The renditions in the order every per-rendition loop follows.
inline constexpr std::array<const char*, 3> EXTENSIONS = {EXT_TXT, EXT_HTM, EXT_RTF};

// APPDATA followed by the signature folder's relative path; ends with a separator.
extern std::string SIGNATURES_DIR;
// TMP_DIR followed by the backup folder's name; ends with a separator.
extern std::string BACKUP_DIR;

// Computes SIGNATURES_DIR and BACKUP_DIR; a Failure when APPDATA is not set.
void init_signature_store();

// Registry keys under HKEY_CURRENT_USER; "{}" stands for the profile name.
inline constexpr const char* OUTLOOK_KEY = R"(SOFTWARE\Microsoft\Office\16.0\Outlook)";
inline constexpr const char* OUTLOOK_PROFILES_KEY =
    R"(SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles)";
inline constexpr const char* OUTLOOK_ACCOUNTS_KEY =
    R"(SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\{}\9375CFF0413111d3B88A00104B2A6676\)";
inline constexpr const char* OUTLOOK_15_ACCOUNTS_KEY =
    R"(SOFTWARE\Microsoft\Office\15.0\Outlook\Profiles\{}\9375CFF0413111d3B88A00104B2A6676\)";

// SIGNATURES_DIR + signature_name + ext.
std::string _get_signature_path(std::string_view ext, std::string_view signature_name);

// The default mail profile's name, else the first profile's, else nothing (16.0 keys).
std::optional<std::string> _get_profile_name(const registry::Key& reg_acc);

// The open account-list key of the profile (16.0, else 15.0), or nothing.
std::unique_ptr<registry::Key> _get_outlook_signature_registry_key();

// The text (UTF-8) of a REG_SZ, or of a REG_BINARY holding NUL-terminated UTF-16; a
// Failure for any other type and for bytes that are not UTF-16.
std::string _get_string_from_registry_value(const registry::Value& registry_value);

// The signature names the profile assigns to the accounts named `email_address`, each
// once, in the order found.
std::vector<std::string> _find_signatures_for_email(const std::string& email_address);

// The names of those signatures whose three renditions are in SIGNATURES_DIR, in the
// order of the folder listing.
std::vector<std::string> _list_signatures(const std::string& email_address);

// The backup operations never raise: each logs its own failure.
void _backup_signature(const std::string& signature_name) noexcept;
void _clear_backup() noexcept;
void _restore_backup() noexcept;

}  // namespace brimlox
