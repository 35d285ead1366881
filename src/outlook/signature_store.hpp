// The Outlook signature store: which signatures belong to an address and where Outlook
// keeps them (their update is signature_batch.hpp's). Every operation works on the run's
// context (run_context.hpp).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry.hpp"
#include "rules.hpp"
#include "run_context.hpp"

namespace brimlox {

// Registry keys under HKEY_CURRENT_USER; "{}" stands for the profile name.
inline constexpr const char* kOutlookKey = R"(SOFTWARE\Microsoft\Office\16.0\Outlook)";
inline constexpr const char* kOutlookProfilesKey =
    R"(SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles)";
inline constexpr const char* kOutlookAccountsKey =
    R"(SOFTWARE\Microsoft\Office\16.0\Outlook\Profiles\{}\9375CFF0413111d3B88A00104B2A6676\)";
inline constexpr const char* kOutlook15AccountsKey =
    R"(SOFTWARE\Microsoft\Office\15.0\Outlook\Profiles\{}\9375CFF0413111d3B88A00104B2A6676\)";

// --- Where Outlook keeps the signatures (signature_folder.cpp) ---------------------------

// The value "Signatures" of this key (16.0, else 15.0) names the signature folder: relative
// to APPDATA\Microsoft (localized, as "Signaturen") or absolute, with environment references.
inline constexpr const char* kOfficeGeneralKey = R"(SOFTWARE\Microsoft\Office\16.0\Common\General)";
inline constexpr const char* kOffice15GeneralKey =
    R"(SOFTWARE\Microsoft\Office\15.0\Common\General)";
inline constexpr const char* kSignaturesValue = "Signatures";

// The signature folder for a user whose APPDATA is `appdata`, read from `current_user`
// (nullptr: no registry to read). A missing value in both versions, and one that is not a
// usable path, give APPDATA\Microsoft\Signatures\; only the latter warns.
SignatureFolderChoice resolve_signature_folder(const registry::Key* current_user,
                                               const std::string& appdata);

// Whether a registry value can name a folder: text without the characters Windows paths
// cannot hold (controls, <>"|?*, a colon other than a drive letter's).
bool is_usable_folder_value(std::string_view value);

// The name of a signature's support folder: the folder its .htm names in
// <link rel=File-List href="F/filelist.xml"> (Word writes F in its own language:
// "Anna-Dateien", "Anna_archivos"), when F is one folder level that exists in the
// signature folder; otherwise signature_name + "_files". Never fails. `htm`, when given,
// holds the .htm's bytes, already read.
std::string support_folder_name(const RunContext& ctx, const std::string& signature_name,
                                const std::string* htm = nullptr) noexcept;

// The folder part of a File-List link in HTML text (UTF-8), as written (still
// percent-encoded); nothing when there is no such link.
std::optional<std::string> file_list_folder(std::string_view html);

// Outlook's roaming signatures (a Microsoft 365 mailbox's copies replace the files) count
// as turned off by a DWORD 1 in one of these values, the policy key first.
inline constexpr const char* kOffice16Key = R"(SOFTWARE\Microsoft\Office\16.0)";
inline constexpr const char* kRoamingPolicyKey =
    R"(SOFTWARE\Policies\Microsoft\Office\16.0\Outlook\Setup)";
inline constexpr const char* kRoamingUserKey = R"(SOFTWARE\Microsoft\Office\16.0\Outlook\Setup)";
inline constexpr std::array<const char*, 2> kRoamingValues = {
    "DisableRoamingSignatures", "DisableRoamingSignaturesTemporaryToggle"};

// True when Outlook 16.0 is set up for the user and its roaming signatures are not turned
// off: the policy key decides when it holds either value, else the user's key. Registry
// failures count as nothing set; never fails.
bool roaming_signatures_enabled(const registry::Key& current_user) noexcept;

// --- Discovery (signature_store.cpp) -----------------------------------------------------

// signatures_folder + signature_name + ext.
std::string signature_file_path(const RunContext& ctx, std::string_view ext,
                                std::string_view signature_name);

// A signature as discovery finds it: its name and the paths of its renditions, in the
// order of kFormats (one string for the three: a run over thousands of signatures holds
// them all). Its support folder is the one its .htm names (support_folder_name), told once
// the .htm is read.
struct Signature {
    std::string name;
    std::string base;  // signatures_folder + name

    // The path of the rendition of that index of kFormats.
    std::string path(std::size_t format) const { return base + kFormats[format].extension; }
};

// The signature of that name in the signature folder.
Signature signature_in_folder(const RunContext& ctx, std::string name);

// The default mail profile's name, else the first profile's, else nothing (16.0 keys).
std::optional<std::string> find_profile_name(const registry::Key& reg_acc);

// Every profile's name (16.0 keys): the default one (or the first) first, then the others
// in the order the registry lists them.
std::vector<std::string> profile_names(const registry::Key& current_user);

// The open account-list key of the profile (16.0, else 15.0), or nothing.
std::unique_ptr<registry::Key> open_accounts_key(const registry::Key& current_user,
                                                 const std::string& profile);

// Outlook's default signatures for every account: values "NewSignature" and
// "ReplySignature" (REG_SZ or REG_EXPAND_SZ) of these keys, the policy's first.
inline constexpr const char* kMailSettingsPolicyKey =
    R"(SOFTWARE\Policies\Microsoft\Office\16.0\Common\MailSettings)";
inline constexpr const char* kMailSettingsKey =
    R"(SOFTWARE\Microsoft\Office\16.0\Common\MailSettings)";

// The address argument of a command: an address, "@domain" (every account whose name ends
// with it), or several of these separated by commas (blanks around each piece dropped), as
// Unicode full case folding compares them. A single address is taken as written.
class AddressForms {
  public:
    explicit AddressForms(std::string_view argument);
    bool empty() const { return forms_.empty(); }
    bool matches(std::string_view account_name) const;

  private:
    struct Form {
        std::u32string folded;
        bool domain;  // "@domain": a suffix of the account name
    };
    std::vector<Form> forms_;
};

// What the registry assigns to an address.
struct Assignment {
    bool address = false;               // the argument holds an address form at all
    bool profile = false;               // some profile has an account list
    std::vector<std::string> accounts;  // the account names of every profile, each once
    bool matched = false;               // an account has the address
    // The signature names assigned to the matching accounts (their own and Outlook's
    // defaults for every account), each once, in the order found.
    std::vector<std::string> assigned;
};

// Every profile's accounts that the address matches, and what is assigned to them.
Assignment find_assigned_signatures(const RunContext& ctx, const std::string& email_address);

// The text (UTF-8) of a REG_SZ, or of a REG_BINARY holding NUL-terminated UTF-16; a
// Failure for any other type, naming the value, and for bytes that are not UTF-16.
std::string registry_value_text(const registry::Value& registry_value,
                                std::string_view value_name = "Account Name");

// The signatures assigned to the address whose three renditions are in the signature folder,
// in the order of the folder listing, with what the registry assigns, so that a run that finds
// no signature can say why.
struct Discovery {
    Assignment assignment;
    std::vector<Signature> signatures;
    std::vector<std::string> without_files;  // assigned, but not in the folder whole
};
Discovery discover_signatures(const RunContext& ctx, const std::string& email_address);

}  // namespace brimlox
