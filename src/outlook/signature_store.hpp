// The Outlook signature store: which signatures belong to an address, where Outlook keeps
// them, and their backup. Every operation works on the run's context (run_context.hpp).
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

// The default mail profile's name, else the first profile's, else nothing (16.0 keys).
std::optional<std::string> find_profile_name(const registry::Key& reg_acc);

// The open account-list key of the profile (16.0, else 15.0), or nothing.
std::unique_ptr<registry::Key> open_accounts_key(const RunContext& ctx);

// The text (UTF-8) of a REG_SZ, or of a REG_BINARY holding NUL-terminated UTF-16; a
// Failure for any other type, naming the value, and for bytes that are not UTF-16.
std::string registry_value_text(const registry::Value& registry_value,
                                std::string_view value_name = "Account Name");

// The signature names the profile assigns to the accounts named `email_address`, each
// once, in the order found.
std::vector<std::string> find_signatures_for_address(const RunContext& ctx,
                                                     const std::string& email_address);

// The names of those signatures whose three renditions are in the signature folder, in
// the order of the folder listing.
std::vector<std::string> list_signatures(const RunContext& ctx, const std::string& email_address);

// --- Backup (signature_backup.cpp) -------------------------------------------------------
// The backup operations but make_backup_durable never raise: each logs its own failure and
// says how it went.
//
// A backup is on the disk before anything it protects is written: a rendition that a
// rename replaces is backed up as a further name of its file (a hard link), which costs
// no copy and lives on as the old file once the new one takes its name; a copy is made
// where no link can be (another volume), and for a rendition written in place (see
// make_backup_durable), whose file the write changes. Copies are flushed as they are
// made, the folders' names when a batch is made durable.

// The file in the backup folder that names the renditions about to be written in place,
// one backup name a line: a run that finds it puts them back first.
inline constexpr const char* kInPlaceRecord = "brimtool-in-place.lst";

// What backing up one signature came to.
struct BackupResult {
    enum class Outcome {
        Made,
        // Not made, and nothing logged: one of its names is among the folder's entries (two
        // .htm naming one support folder), so it needs a backup folder of its own.
        NameTaken,
        // Not made for a full disk, a quota or a descriptor limit: the system's message is
        // in `failure`, not yet logged (the caller may try again with less at once).
        ShortOfResources,
        // Not made, and the failure logged at ERROR.
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::vector<std::string> entries;  // what it put into the folder (Made)
    std::vector<std::string> linked;   // those of them that are further names of the files
    std::string failure;               // ShortOfResources: the system's message

    bool made() const { return outcome == Outcome::Made; }
};

// The backup folder (backup_folder) of the signatures that a batch writes together. The
// first signature's backup goes into a folder made for it, after a leftover backup is
// removed with a WARNING; each further one goes beside, never over one of their names. A
// backup that is not complete is removed (the whole folder, for the first), so that it can
// never be restored over the signature. Never raises.
class BackupFolder {
  public:
    explicit BackupFolder(const RunContext& ctx) : ctx_(ctx) {}

    // Backs the signature's renditions and support folder up. `htm`, when given, holds the
    // .htm's bytes, already read for the update (they name the support folder).
    BackupResult add(const std::string& signature_name, const std::string* htm = nullptr) noexcept;
    // Whether no signature is backed up in the folder yet.
    bool empty() const { return entries_.empty(); }
    // The folder is gone (remove_backup): the next backup starts a new one.
    void forget() { entries_.clear(); }

  private:
    const RunContext& ctx_;
    std::vector<std::string> entries_;  // what the backups so far put into the folder
};

// Deletes backup_folder; false (logged at ERROR) when it could not.
bool remove_backup(const RunContext& ctx) noexcept;
// Puts back every entry of backup_folder (or only those named in `only`) that differs from the
// signature folder, each whole or not at all, going on past one that fails (each failure
// logged at ERROR). True when everything asked for is back (or there was no backup).
// `wrote`, when given, is set when anything had to be written.
bool restore_backup(const RunContext& ctx, const std::vector<std::string>* only = nullptr,
                    bool* wrote = nullptr) noexcept;

// Before a batch's renditions are written: `in_place` (backup names) are to be written in
// place. Each of them that the backup holds as a link becomes a copy, flushed; they are
// named in kInPlaceRecord; then the backup folder's names (and the folder's own) go to
// the disk. Raises on failure, with nothing of the signatures written.
void make_backup_durable(const RunContext& ctx, const std::vector<std::string>& in_place,
                         std::vector<std::string>& linked);

// A backup left by a run that was cut short (a crash, a power loss) while it wrote
// renditions in place: those renditions are put back from it (WARNING naming each), made
// durable, and the record goes; the backup itself stays as any leftover does. False
// (logged at ERROR) when one could not be put back: then the backup must stay.
bool recover_interrupted_writes(const RunContext& ctx) noexcept;

}  // namespace brimlox
