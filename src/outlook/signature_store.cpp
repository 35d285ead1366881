/*
 * Resolves an address argument to the signatures that the registry assigns to it and that exist as
 * files. discover_signatures drives the work: find_assigned_signatures parses the argument into
 * AddressForms, walks the account list of each profile and gathers signature names, which are then
 * held against one listing of the signature folder. A registry key or value that cannot be opened
 * or found mostly counts as absent and leads to a fallback or a skip, while account data of the
 * wrong type or encoding raises a failure. Nothing here writes to the registry or to the folder.
 */
#include "signature_store.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "casefold.hpp"
#include "errors.hpp"
#include "logger.hpp"
#include "platform.hpp"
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
    // "Anna v1.2.htm" gives "Anna v1.2" and ".htm"; ".htm" comes back whole, with an empty
    // extension. Both parts are views into the argument, so its characters must outlive them.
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
    // No separator is inserted, so signatures_folder has to end with one already.
    return ctx.signatures_folder + std::string(signature_name) + std::string(ext);
}

Signature signature_in_folder(const RunContext& ctx, std::string name) {
    // Built before the return statement moves name away; the other way round the path could lack
    // the name.
    std::string base = ctx.signatures_folder + name;
    return Signature{std::move(name), std::move(base)};
}

std::optional<std::string> find_profile_name(const registry::Key& reg_acc) {
    // A missing key and a missing value both land in the catch and lead to the fallback below. A
    // stored name is returned without a check that such a profile exists; open_accounts_key gives
    // nullptr for one that has no account list.
    try {
        // The profile name is taken as text whatever type the value claims.
        return registry_text(reg_acc.open_subkey(kOutlookKey)->query_value("DefaultProfile").data);
    } catch (const RegistryError&) {
    }
    LOG_DEBUG_AS("_get_profile_name",
                 "No Default Profile found. Picking the first available profile");
    try {
        // Index 0 is the first profile listed; with no profiles the call throws, which becomes "no
        // name".
        return reg_acc.open_subkey(kOutlookProfilesKey)->subkey_name(0);
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

std::unique_ptr<registry::Key> open_accounts_key(const registry::Key& current_user,
                                                 const std::string& profile) {
    // The first key that opens wins, even if it holds no accounts: 15.0 is tried only when the
    // 16.0 key cannot be opened.
    for (const char* accounts_key : {kOutlookAccountsKey, kOutlook15AccountsKey}) {
        try {
            return current_user.open_subkey(format_message(accounts_key, profile));
        } catch (const RegistryError&) {
        }
    }
    return nullptr;
}

std::vector<std::string> profile_names(const registry::Key& current_user) {
    std::vector<std::string> names;
    // The default one (or, without one, the first) is asked for as it always was.
    if (const std::optional<std::string> first = find_profile_name(current_user))
        names.push_back(*first);
    std::unique_ptr<registry::Key> profiles;
    try {
        profiles = current_user.open_subkey(kOutlookProfilesKey);
    } catch (const RegistryError&) {
        // The name found so far is still worth returning: its account list may exist under the
        // 15.0 key, which does not depend on this one.
        return names;
    }
    // There is no count to loop to; the error raised for an index past the last subkey ends the
    // enumeration.
    for (std::uint32_t index = 0;; ++index) {
        try {
            std::string name = profiles->subkey_name(index);
            // Registry key names ignore case, so DefaultProfile may read "outlook" where the
            // subkey is "Outlook"; folding both keeps that profile from being walked twice.
            // Comparing with the front alone is enough, because subkeys of one key never share a
            // name.
            if (names.empty() ||
                casefold(utf8_decode_lenient(name)) != casefold(utf8_decode_lenient(names.front())))
                names.push_back(std::move(name));
        } catch (const RegistryError&) {
            break;
        }
    }
    return names;
}

AddressForms::AddressForms(std::string_view argument) {
    // A list is split at its commas, and blanks around each piece go; a single address is
    // taken exactly as written.
    const bool list = argument.find(',') != std::string_view::npos;
    std::size_t from = 0;
    // The bound includes the end position, so the piece after the last comma is handled too. For
    // "a," the pieces are "a" at 0 and an empty one at 2; then from becomes 3 and the loop stops.
    while (from <= argument.size()) {
        // Without a further comma find gives npos, which min turns into the end of the argument.
        const std::size_t comma = std::min(argument.find(',', from), argument.size());
        std::u32string piece = utf8_decode_lenient(argument.substr(from, comma - from));
        from = comma + 1;
        if (list) {
            while (!piece.empty() && is_white_space(piece.back())) piece.pop_back();
            std::size_t lead = 0;
            while (lead < piece.size() && is_white_space(piece[lead])) ++lead;
            piece.erase(0, lead);
        }
        // This also holds for an empty piece, so the front() below always has a character to read.
        // An argument of nothing but blanks and commas therefore leaves forms_ empty.
        if (std::all_of(piece.begin(), piece.end(), is_white_space)) continue;
        const bool domain = piece.front() == U'@';
        forms_.push_back({casefold(piece), domain});
    }
}

bool AddressForms::matches(std::string_view account_name) const {
    const std::u32string name = casefold(utf8_decode_lenient(account_name));
    return std::any_of(forms_.begin(), forms_.end(), [&](const Form& form) {
        if (!form.domain) return name == form.folded;
        // The name must be longer than the suffix, so a bare "@b" does not match the form "@b";
        // the test also keeps the subtraction below from wrapping. For "anna@b" the comparison
        // starts at 6 - 2 = 4. Since the form keeps its "@", a name ending in "@sub.b" does not
        // match.
        return name.size() > form.folded.size() &&
               name.compare(name.size() - form.folded.size(), form.folded.size(), form.folded) == 0;
    });
}

std::string registry_value_text(const registry::Value& registry_value,
                                std::string_view value_name) {
    if (registry_value.type == registry::kRegSz) return registry_text(registry_value.data);
    if (registry_value.type != registry::kRegBinary) {
        fail("Unknown type {} found for Outlook {}", registry_value.type, value_name);
    }
    std::string_view bytes = registry_value.data;
    // Stricter than registry_text, which ignores a stray last byte: here an odd length is refused
    // before decoding.
    if (bytes.size() % 2 != 0) {
        fail(
            "Cannot read a binary registry value of {} bytes as UTF-16 text: the number of "
            "bytes is odd",
            bytes.size());
    }
    // Without a byte order mark the bytes are read as little-endian. A mark is removed so that it
    // does not become the first character of the text.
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
    // One terminator is dropped: the bytes 41 00 00 00 give "A". Unlike in the REG_SZ branch, a
    // NUL further inside does not end the text.
    if (!text->empty() && text->back() == U'\0') text->pop_back();
    return utf8_encode(*text);
}

namespace {

// A signature that Outlook's mail settings make the default of every account: the policy
// value first (a company sets it by Group Policy), then the user's; an empty one is "none".
std::optional<std::string> mail_settings_signature(const registry::Key& current_user,
                                                   const char* value_name) {
    // The first key with a text value decides. A key that does not open, a missing value and a
    // value of another type each pass the question on to the next key.
    for (const char* key_path : {kMailSettingsPolicyKey, kMailSettingsKey}) {
        std::unique_ptr<registry::Key> key;
        try {
            key = current_user.open_subkey(key_path);
        } catch (const RegistryError&) {
            continue;
        }
        const std::optional<registry::Value> value = query(*key, value_name);
        if (!value) continue;
        if (value->type != registry::kRegSz && value->type != registry::kRegExpandSz) {
            LOG_WARNING_AS("_find_signatures_for_email",
                           format_message("{} in {} is of type {}, not text: not used.", value_name,
                                          key_path, value->type));
            continue;
        }
        std::string text = registry_text(value->data);
        // Only REG_EXPAND_SZ has its environment references replaced; percent signs in a REG_SZ
        // stay part of the name.
        if (value->type == registry::kRegExpandSz) text = platform::expand_environment(text);
        // Returning here, rather than continuing, lets an empty policy value override a signature
        // set in the user's own key.
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

}  // namespace

Assignment find_assigned_signatures(const RunContext& ctx, const std::string& email_address) {
    // The flags are set in the order address, profile, matched, and the early returns leave the
    // later ones false, so a caller can tell how far the search came.
    Assignment found;
    const AddressForms forms(email_address);
    if (forms.empty()) {
        LOG_DEBUG_AS("_find_signatures_for_email",
                     "Empty email address provided. Will not match Signatures.");
        return found;
    }
    found.address = true;
    const registry::Key& current_user = ctx.current_user();
    std::unordered_set<std::string> seen;      // found.assigned is kept in the order found
    std::unordered_set<std::string> accounts;  // found.accounts likewise
    for (const std::string& profile : profile_names(current_user)) {
        const std::unique_ptr<registry::Key> list = open_accounts_key(current_user, profile);
        // A profile without an account list does not set found.profile; that flag stays false only
        // if no profile has one.
        if (!list) continue;
        found.profile = true;
        // An account that cannot be read is passed over, so that it hides neither the
        // accounts after it nor the other signature of its own.
        for (std::uint32_t index = 0;; ++index) {
            std::string subkey;
            try {
                subkey = list->subkey_name(index);
            } catch (const RegistryError&) {
                break;
            }
            std::unique_ptr<registry::Key> account;
            try {
                account = list->open_subkey(subkey);
            } catch (const RegistryError&) {
                continue;
            }
            const std::optional<registry::Value> account_name = query(*account, "Account Name");
            if (!account_name) continue;
            std::string name = registry_value_text(*account_name);
            // Decided before the next line moves name away. Accounts that do not match are
            // recorded as well, so the result lists what was there to choose from.
            const bool matched = forms.matches(name);
            if (accounts.insert(name).second) found.accounts.push_back(std::move(name));
            if (!matched) continue;
            found.matched = true;
            for (const char* value_name : {"New Signature", "Reply-Forward Signature"}) {
                if (const auto signature = query(*account, value_name)) {
                    std::string assigned = registry_value_text(*signature, value_name);
                    if (seen.insert(assigned).second) found.assigned.push_back(std::move(assigned));
                }
            }
        }
    }
    if (!found.profile) {
        LOG_INFO_AS("_find_signatures_for_email",
                    "No Outlook profile yet: the registry holds no account list. Will not match "
                    "Signatures.");
        return found;
    }
    // Outlook's defaults for every account count as assigned to each account matched.
    if (found.matched) {
        // Runs after all profiles, so the accounts' own signatures come first in found.assigned.
        // The shared seen set drops a default that an account already names.
        for (const char* value_name : {"NewSignature", "ReplySignature"}) {
            if (auto name = mail_settings_signature(current_user, value_name)) {
                if (seen.insert(*name).second) found.assigned.push_back(std::move(*name));
            }
        }
    }
    return found;
}

Discovery discover_signatures(const RunContext& ctx, const std::string& email_address) {
    Discovery discovery;
    discovery.assignment = find_assigned_signatures(ctx, email_address);
    const std::vector<std::string>& wanted = discovery.assignment.assigned;
    // Most logons of a user without a matching account end here: no folder listing.
    if (wanted.empty()) return discovery;
    const std::vector<std::string> entries = ctx.fs().list_folder(ctx.signatures_folder);
    // Sets, not searches of the lists: a folder of thousands of entries and a profile
    // assigning hundreds of signatures meet here.
    const std::unordered_set<std::string> listed(entries.begin(), entries.end());
    const std::unordered_set<std::string> wanted_names(wanted.begin(), wanted.end());
    std::unordered_set<std::string> accepted_names;
    std::vector<Signature> accepted;
    // Each accepted name is a different one of wanted, so this capacity is never exceeded.
    accepted.reserve(wanted.size());
    for (const std::string& entry : entries) {
        const auto [base_view, ext] = split_extension(entry);
        const std::string base(base_view);
        // The first entry of a complete signature accepts it and its other files are skipped here,
        // so it is added once, at the place of that entry in the listing.
        if (ext.empty() || wanted_names.count(base) == 0 || accepted_names.count(base) != 0) {
            continue;
        }
        // Checked against the listing already in memory, so no file is touched. The extensions
        // bring their own dot, as split_extension's do.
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
    // Covers names with some renditions missing and names with no entry at all. The result follows
    // the order of the registry, not that of the folder.
    for (const std::string& name : wanted) {
        if (accepted_names.count(name) == 0) discovery.without_files.push_back(name);
    }
    discovery.signatures = std::move(accepted);
    return discovery;
}

}  // namespace brimlox
