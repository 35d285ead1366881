#include "signature_store.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "casefold.hpp"
#include "errors.hpp"
#include "logger.hpp"
#include "signature_store_detail.hpp"
#include "unicode.hpp"

namespace brimlox {

using store_detail::query;
using store_detail::registry_text;

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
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

}  // namespace

std::string signature_file_path(const RunContext& ctx, std::string_view ext,
                                std::string_view signature_name) {
    return ctx.signatures_folder + std::string(signature_name) + std::string(ext);
}

Signature signature_in_folder(const RunContext& ctx, std::string name) {
    std::string base = ctx.signatures_folder + name;
    return Signature{std::move(name), std::move(base)};
}

std::optional<std::string> find_profile_name(const registry::Key& reg_acc) {
    try {
        // The profile name is taken as text whatever type the value claims.
        return registry_text(reg_acc.open_subkey(kOutlookKey)->query_value("DefaultProfile").data);
    } catch (const RegistryError&) {
    }
    LOG_DEBUG_AS("_get_profile_name",
                 "No Default Profile found. Picking the first available profile");
    try {
        return reg_acc.open_subkey(kOutlookProfilesKey)->subkey_name(0);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

std::unique_ptr<registry::Key> open_accounts_key(const RunContext& ctx) {
    const registry::Key* current_user = &ctx.current_user();
    // The profile name comes from the 16.0 keys also when the account list is sought
    // under 15.0, and it is asked for once per attempt.
    for (const char* accounts_key : {kOutlookAccountsKey, kOutlook15AccountsKey}) {
        const std::optional<std::string> profile = find_profile_name(*current_user);
        if (!profile) continue;
        try {
            return current_user->open_subkey(format_message(accounts_key, *profile));
        } catch (const RegistryError&) {
        }
    }
    return nullptr;
}

std::string registry_value_text(const registry::Value& registry_value,
                                std::string_view value_name) {
    if (registry_value.type == registry::kRegSz) return registry_text(registry_value.data);
    if (registry_value.type != registry::kRegBinary) {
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

std::vector<std::string> find_signatures_for_address(const RunContext& ctx,
                                                     const std::string& email_address) {
    const std::u32string address = utf8_decode_lenient(email_address);
    if (std::all_of(address.begin(), address.end(), is_white_space)) {
        LOG_DEBUG_AS("_find_signatures_for_email",
                     "Empty email address provided. Will not match Signatures.");
        return {};
    }
    const std::unique_ptr<registry::Key> accounts = open_accounts_key(ctx);
    if (!accounts) {
        LOG_ERROR_AS(
            "_find_signatures_for_email",
            "No Outlook registry entry found for default user. Will not match Signatures.");
        return {};
    }
    const std::u32string wanted = casefold(address);
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;  // names is kept in the order found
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
        if (casefold(utf8_decode_lenient(registry_value_text(*account_name))) != wanted) {
            continue;
        }
        for (const char* value_name : {"New Signature", "Reply-Forward Signature"}) {
            if (const auto signature = query(*account, value_name)) {
                std::string name = registry_value_text(*signature, value_name);
                if (seen.insert(name).second) names.push_back(std::move(name));
            }
        }
    }
    return names;
}

std::vector<Signature> list_signatures(const RunContext& ctx, const std::string& email_address) {
    const std::vector<std::string> wanted = find_signatures_for_address(ctx, email_address);
    // Most logons of a user without a matching account end here: no folder listing.
    if (wanted.empty()) return {};
    const std::vector<std::string> entries = ctx.fs().list_folder(ctx.signatures_folder);
    // Sets, not searches of the lists: a folder of thousands of entries and a profile
    // assigning hundreds of signatures meet here.
    const std::unordered_set<std::string> listed(entries.begin(), entries.end());
    const std::unordered_set<std::string> wanted_names(wanted.begin(), wanted.end());
    std::unordered_set<std::string> accepted_names;
    std::vector<Signature> accepted;
    accepted.reserve(wanted.size());
    for (const std::string& entry : entries) {
        const auto [base_view, ext] = split_extension(entry);
        const std::string base(base_view);
        if (ext.empty() || wanted_names.count(base) == 0 || accepted_names.count(base) != 0) {
            continue;
        }
        if (!std::all_of(kFormats.begin(), kFormats.end(), [&](const FormatRules& format) {
                return listed.count(base + format.extension) != 0;
            })) {
            LOG_ERROR_AS("_list_signatures",
                         format_message(
                             "Not all required files found for Signature '{}'. Continuing.", base));
            continue;
        }
        accepted_names.insert(base);
        accepted.push_back(signature_in_folder(ctx, base));
    }
    return accepted;
}

}  // namespace brimlox
