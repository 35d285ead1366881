#include "set_disclaimer.hpp"

#include <chrono>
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

// Dispatch on the rendition's extension; every caller passes one of EXTENSIONS.
enum class Format { Txt, Htm, Rtf };

Format format_of(std::string_view ext) {
    if (ext == EXT_TXT) return Format::Txt;
    if (ext == EXT_HTM) return Format::Htm;
    if (ext == EXT_RTF) return Format::Rtf;
    fail("Unknown rendition extension {}", ext);
}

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

void _validate_disclaimer(const RunContext& ctx, const std::string& file_path) {
    for (const char* ext : EXTENSIONS) {
        const std::string path = file_path + ext;
        // "does not exist" only for a file that is truly not there: a share that cannot be
        // reached or a file the user may not read is a different fault to fix.
        if (const auto problem = ctx.fs().check_readable(path)) {
            if (problem->missing) fail("File for disclaimer does not exist: {}", path);
            fail("Cannot open disclaimer file {}: {}", path, problem->reason);
        }
        const Lines lines =
            decode_document(ctx.fs().read_file(path), path, ReadRule::Disclaimer).lines;
        if (!_is_contain_disclaimer(lines)) fail("{} does not contain a disclaimer", path);
    }
}

Lines _grab_disclaimer(const std::string& ext, const std::string& disclaimer_path) {
    const std::string path = disclaimer_path + ext;
    switch (format_of(ext)) {
        case Format::Txt:
            return _grab_disclaimer_txt(path);
        case Format::Htm:
            return _grab_disclaimer_htm(path);
        case Format::Rtf:
            return _grab_disclaimer_rtf(path);
    }
    return {};
}

Lines _remove_old_disclaimer(const std::string& ext, const Lines& lines) {
    return _remove_old_disclaimer(ext, Lines(lines));
}

Lines _remove_old_disclaimer(const std::string& ext, Lines&& lines) {
    switch (format_of(ext)) {
        case Format::Txt:
            return _remove_old_disclaimer_txt(std::move(lines));
        case Format::Htm:
            return _remove_old_disclaimer_htm(std::move(lines));
        case Format::Rtf:
            return _remove_old_disclaimer_rtf(std::move(lines));
    }
    return std::move(lines);
}

void _do_set_disclaimer(const RunContext& ctx, const std::string& ext,
                        const std::string& signature_name, const std::string& disclaimer_path) {
    const Lines disclaimer = _grab_disclaimer(ext, disclaimer_path);
    const std::string path = _get_signature_path(ctx, ext, signature_name);
    Document signature = decode_document(ctx.fs().read_file(path), path);
    // The rendition's list is handed from step to step, so each cuts and splices it in
    // place: a copy per step would cost more than the steps themselves on a large file.
    Lines lines = std::move(signature.lines);
    if (_is_contain_disclaimer(lines)) lines = _remove_old_disclaimer(ext, std::move(lines));
    switch (format_of(ext)) {
        case Format::Txt:
            lines = _insert_new_disclaimer_txt(std::move(lines), disclaimer);
            break;
        case Format::Htm:
            lines = _insert_new_disclaimer_htm(std::move(lines), disclaimer);
            break;
        case Format::Rtf:
            lines = _insert_new_disclaimer_rtf(std::move(lines), disclaimer);
            break;
    }
    // Encoded whole first: a character the encoding lacks fails before the file is touched.
    ctx.fs().replace_file(path, encode_document(lines, signature.encoding));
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
        LOG_DEBUG(format_message("Signature folder {} (from {})", ctx.SIGNATURES_DIR, folder.source));
        if (!fs.is_folder(ctx.SIGNATURES_DIR)) {
            fail("Will not set Disclaimer to Signatures. Signature directory not found at {}",
                 ctx.SIGNATURES_DIR);
        }
        _validate_disclaimer(ctx, disclaimer_path);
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
            for (const char* ext : EXTENSIONS) _do_set_disclaimer(ctx, ext, name, disclaimer_path);
            // Finished: from here on its backup is older than the signature.
            own_backup = false;
            _clear_backup(ctx);
            LOG_INFO(format_message("Disclaimer set in signature '{}'", name));
        }
        if (roaming_signatures_enabled(ctx)) LOG_WARNING(ROAMING_WARNING);
        // Each rendition was flushed before its rename; one flush here makes the renames
        // of the whole run durable before it reports success.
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
