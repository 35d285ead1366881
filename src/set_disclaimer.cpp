#include "set_disclaimer.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <filesystem>
#include <utility>

#include "common.hpp"
#include "documents.hpp"
#include "documents_io.hpp"
#include "errors.hpp"
#include "platform/file_system.hpp"
#include "platform/platform.hpp"
#include "platform/run_lock.hpp"
#include "rules.hpp"
#include "signature_store.hpp"

namespace brimlox {

namespace {

constexpr std::chrono::seconds kLockWait{30};
constexpr const char* kRunLockFileName = "brimtool.lock";

constexpr const char* ROAMING_WARNING =
    "Roaming signatures are not turned off for Outlook 16.0: with a Microsoft 365 mailbox, "
    "Outlook may replace the updated signatures with the copies stored in the mailbox. Set "
    "DisableRoamingSignaturesTemporaryToggle (DWORD 1) under "
    "HKCU\\Software\\Microsoft\\Office\\16.0\\Outlook\\Setup, or the DisableRoamingSignatures "
    "policy.";

// The run goes through the formats' table in the order of the store's extensions.
static_assert(FORMATS.size() == EXTENSIONS.size());
static_assert(std::string_view(FORMATS[0].extension) == EXTENSIONS[0] &&
              std::string_view(FORMATS[1].extension) == EXTENSIONS[1] &&
              std::string_view(FORMATS[2].extension) == EXTENSIONS[2]);

// Asked only after the updates: the answer changes no file, it only warns.
bool roaming_signatures_enabled(const RunContext& ctx) noexcept {
    try {
        return _roaming_signatures_enabled(ctx.current_user());
    } catch (const std::exception&) {
        return false;
    }
}

// A backup that an interrupted process left behind is not this run's to restore: it stays
// until the next backup replaces it.
void warn_about_leftover_backup(const RunContext& ctx) noexcept {
    try {
        if (ctx.fs().entry_type(ctx.BACKUP_DIR) == platform::EntryType::missing) return;
    } catch (const std::exception&) {
    }
    LOG_WARNING(format_message(
        "A backup left by an earlier, interrupted run is in {}. It was not restored; the next "
        "run that updates a signature removes it.",
        ctx.BACKUP_DIR));
}

}  // namespace

void init_disclaimer_unit(const RunContext& ctx) {
    init_logger(LOGGER_NAME, join_path(ctx.TMP_DIR, "brimtool_setdisclaimers.log"),
                std::string(APP_DISPLAY_NAME) + " Set Disclaimers", "DEBUG", "INFO");
}

DisclaimerSet _validate_disclaimer(const RunContext& ctx, const std::string& file_path) {
    DisclaimerSet set;
    for (std::size_t i = 0; i < EXTENSIONS.size(); ++i) {
        const std::string path = file_path + EXTENSIONS[i];
        // "does not exist" only for a file that is truly not there: a share that cannot be
        // reached or a file the user may not read is a different fault to fix.
        if (const auto problem = ctx.fs().check_readable(path)) {
            if (problem->missing) fail("File for disclaimer does not exist: {}", path);
            fail("Cannot open disclaimer file {}: {}", path, problem->reason);
        }
        // Read here once for the whole run: from a file share at every logon, and what
        // is checked is what is used.
        set[i] = {path, decode_document(ctx.fs().read_file(path), path, ReadRule::Disclaimer).lines};
        if (!_is_contain_disclaimer(set[i].lines)) fail("{} does not contain a disclaimer", path);
    }
    return set;
}

Lines _grab_disclaimer(const std::string& ext, const DisclaimerFile& disclaimer_file) {
    return rules_for_extension(ext).grab(disclaimer_file);
}

std::string _do_set_disclaimer(const RunContext& ctx, const std::string& ext,
                               const std::string& signature_name, const Lines& disclaimer) {
    const FormatRules& rules = rules_for_extension(ext);
    const std::string path = _get_signature_path(ctx, ext, signature_name);
    return update_rendition(rules.format, ctx.fs().read_file(path), disclaimer, path);
}

int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address) {
    // Two runs at once would delete each other's backups; the second waits, and when it
    // gives up it has touched nothing, not even the other run's backup.
    std::unique_ptr<platform::RunLock> lock;
    try {
        lock = platform::acquire_run_lock(join_path(ctx.TMP_DIR, kRunLockFileName), kLockWait);
    } catch (const std::exception& e) {
        LOG_ERROR(e.what());
        return BRIMLOX_SET_DISCLAIMER_ERROR;
    }
    platform::FileSystem& fs = ctx.fs();
    // True while the backup folder holds this run's backup of the signature being updated:
    // only that backup may be put back. One left by an earlier, interrupted process is
    // older than the signature files, which the atomic writes always left whole.
    bool own_backup = false;
    try {
        const SignatureFolderChoice& folder = ctx.signature_folder;
        if (!folder.warning.empty()) LOG_WARNING(folder.warning);
        LOG_DEBUG(
            format_message("Signature folder {} (from {})", ctx.SIGNATURES_DIR, folder.source));
        if (!fs.is_folder(ctx.SIGNATURES_DIR)) {
            fail("Will not set Disclaimer to Signatures. Signature directory not found at {}",
                 ctx.SIGNATURES_DIR);
        }
        const DisclaimerSet set = _validate_disclaimer(ctx, disclaimer_path);
        // Taken from the set at the first signature that needs it, where a set the rules
        // cannot use fails (after that signature's backup), and kept for the others.
        std::array<std::optional<Lines>, EXTENSIONS.size()> disclaimers;
        const std::vector<std::string> names = _list_signatures(ctx, email_address);
        if (names.empty()) {
            LOG_ERROR("No Signatures found to apply Disclaimer to for email address " +
                      email_address);
            return BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES;
        }
        for (const std::string& name : names) {
            if (!_backup_signature(ctx, name)) {
                fail("Will not update Signature '{}': its backup could not be made.", name);
            }
            own_backup = true;
            // All three are worked out before any is written, and then written with one
            // wait for the disk: the rules' failures never need the restore.
            std::array<std::string, EXTENSIONS.size()> renditions;
            std::vector<platform::FileReplacement> writes;
            for (std::size_t i = 0; i < EXTENSIONS.size(); ++i) {
                if (!disclaimers[i]) disclaimers[i] = _grab_disclaimer(EXTENSIONS[i], set[i]);
                renditions[i] = _do_set_disclaimer(ctx, EXTENSIONS[i], name, *disclaimers[i]);
            }
            for (std::size_t i = 0; i < EXTENSIONS.size(); ++i) {
                writes.push_back({_get_signature_path(ctx, EXTENSIONS[i], name), renditions[i]});
            }
            fs.replace_files(writes);
            // Finished: from here on its backup is older than the signature.
            own_backup = false;
            _clear_backup(ctx);
            LOG_INFO(format_message("Disclaimer set in signature '{}'", name));
        }
        if (roaming_signatures_enabled(ctx)) LOG_WARNING(ROAMING_WARNING);
        // Each signature's renditions were flushed before their renames; one flush here
        // makes the renames of the whole run durable before it reports success.
        fs.flush_folder(ctx.SIGNATURES_DIR);
        return BRIMLOX_SUCCESS;
    } catch (const std::exception& e) {
        if (own_backup) {
            if (_restore_backup(ctx)) {
                _clear_backup(ctx);
            } else {
                LOG_ERROR(format_message(
                    "The signature could not be put back completely. Its backup is kept in {}: "
                    "copy its contents into {} to restore it by hand.",
                    ctx.BACKUP_DIR, ctx.SIGNATURES_DIR));
            }
            fs.flush_folder(ctx.SIGNATURES_DIR);
        } else {
            warn_about_leftover_backup(ctx);
        }
        LOG_ERROR(e.what());
        return BRIMLOX_SET_DISCLAIMER_ERROR;
    }
}

}  // namespace brimlox
