#include "set_disclaimer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "display_name.hpp"
#include "document_codecs.hpp"
#include "documents.hpp"
#include "errors.hpp"
#include "exit_codes.hpp"
#include "file_reports.hpp"
#include "file_system.hpp"
#include "log_setup.hpp"
#include "main.hpp"
#include "paths.hpp"
#include "platform.hpp"
#include "rules.hpp"
#include "run_lock.hpp"
#include "signature_batch.hpp"
#include "signature_store.hpp"

namespace brimlox {

namespace {

constexpr std::chrono::seconds kLockWait{30};
constexpr const char* kRunLockFileName = "brimtool.lock";

constexpr const char* kRoamingWarning =
    "Roaming signatures are not turned off for Outlook 16.0: with a Microsoft 365 mailbox, "
    "Outlook may replace the updated signatures with the copies stored in the mailbox. Set "
    "DisableRoamingSignaturesTemporaryToggle (DWORD 1) under "
    "HKCU\\Software\\Microsoft\\Office\\16.0\\Outlook\\Setup, or the DisableRoamingSignatures "
    "policy.";

// Asked only after the updates: the answer changes no file, it only warns.
bool roaming_signatures_enabled_for(const RunContext& ctx) noexcept {
    try {
        return roaming_signatures_enabled(ctx.current_user());
    } catch (const std::exception&) {
        return false;
    }
}

// A backup that an interrupted process left behind is not this run's to restore: it stays
// until the next backup replaces it.
void warn_about_leftover_backup(const RunContext& ctx) noexcept {
    try {
        if (ctx.fs().entry_type(ctx.backup_folder) == platform::EntryType::Missing) return;
    } catch (const std::exception&) {
    }
    LOG_WARNING(format_message(
        "A backup left by an earlier, interrupted run is in {}. It was not restored; the next "
        "run that updates a signature removes it.",
        ctx.backup_folder));
}

}  // namespace

void init_disclaimer_unit(const RunContext& ctx) {
    init_logger(kLoggerName, join_path(ctx.temp_folder, "brimtool_setdisclaimers.log"),
                std::string(kAppDisplayName) + " Set Disclaimers", "DEBUG", "INFO");
}

DisclaimerSet load_disclaimer_set(const RunContext& ctx, const std::string& file_path) {
    DisclaimerSet set;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        const std::string path = file_path + kFormats[i].extension;
        // "does not exist" only for a file that is truly not there: a share that cannot be
        // reached or a file the user may not read is a different fault to fix.
        if (const auto problem = ctx.fs().check_readable(path)) {
            if (problem->missing) fail("File for disclaimer does not exist: {}", path);
            fail("Cannot open disclaimer file {}: {}", path, problem->reason);
        }
        // Read here once for the whole run: from a file share at every logon, and what
        // is checked is what is used.
        set[i] = decode_disclaimer_file(ctx.fs().read_file(path), path);
        if (!contains_disclaimer(set[i].lines)) fail("{} does not contain a disclaimer", path);
    }
    return set;
}

namespace {

// The signature folder, the set and the signatures assigned to the address, as both
// commands find them; a Failure where a run cannot go on.
struct Work {
    DisclaimerSet set;
    std::vector<Signature> signatures;
    bool no_account = false;  // accounts exist, none with the address
    std::vector<std::string> accounts;
};

// Why a run found no signature: a first logon (no profile yet, nothing assigned) is said at
// INFO; accounts none of which has the address, and signatures assigned but missing, are
// deployment faults an administrator must hear of.
void say_why_none(const RunContext& ctx, const Discovery& found, const std::string& address,
                  std::string_view command) {
    const Assignment& assignment = found.assignment;
    Level level = Level::Error;
    if (!assignment.address) {
        // An empty address: said at DEBUG by discovery, a deployment fault all the same.
    } else if (!assignment.profile) {
        level = Level::Info;
    } else if (!assignment.matched) {
        BRIM_LOG_AS(Level::Warning, command,
                    format_message("No Outlook account is named {}. The accounts found: {}",
                                   address, joined(assignment.accounts)));
    } else if (assignment.assigned.empty()) {
        BRIM_LOG_AS(
            Level::Info, command,
            format_message("The Outlook accounts named {} have no signature assigned.", address));
        level = Level::Info;
    } else {
        BRIM_LOG_AS(Level::Warning, command,
                    format_message("Signatures assigned to {} are not in the signature folder {} "
                                   "with all three renditions: {}",
                                   address, ctx.signatures_folder, joined(found.without_files)));
    }
    BRIM_LOG_AS(level, command,
                "No Signatures found to apply Disclaimer to for email address " + address);
}

// Its records show the command's function (`command`).
Work find_work(const RunContext& ctx, const std::string& disclaimer_path,
               const std::string& email_address, std::string_view command) {
    const SignatureFolderChoice& folder = ctx.signature_folder_choice;
    if (!folder.warning.empty()) BRIM_LOG_AS(Level::Warning, command, folder.warning);
    BRIM_LOG_AS(
        Level::Debug, command,
        format_message("Signature folder {} (from {})", ctx.signatures_folder, folder.source));
    if (!ctx.fs().is_folder(ctx.signatures_folder)) {
        fail("Will not set Disclaimer to Signatures. Signature directory not found at {}",
             ctx.signatures_folder);
    }
    Work work{load_disclaimer_set(ctx, disclaimer_path), {}, false, {}};
    const Discovery found = discover_signatures(ctx, email_address);
    work.signatures = found.signatures;
    work.no_account =
        found.assignment.address && found.assignment.profile && !found.assignment.matched;
    work.accounts = found.assignment.accounts;
    if (work.signatures.empty()) say_why_none(ctx, found, email_address, command);
    return work;
}

// The run's first record: what it was asked to do.
void say_what_is_asked(std::string_view command_word, const std::string& disclaimer_path,
                       const std::string& email_address, std::string_view command) {
    BRIM_LOG_AS(Level::Info, command,
                format_message("{} with the disclaimer set {} for {}", command_word,
                               disclaimer_path, email_address));
}

// Two runs at once would delete each other's backups; the second waits, and when it
// gives up it has touched nothing, not even the other run's backup.
// Its records show the command's function (`command`).
std::unique_ptr<platform::RunLock> take_run_lock(const RunContext& ctx, std::string_view command,
                                                 RunOutcome& out) {
    try {
        const std::string path = join_path(ctx.temp_folder, kRunLockFileName);
        // The record shows the name of the wait's own function, as it always has.
        return platform::acquire_run_lock(path, kLockWait, [&path] {
            BRIM_LOG_AS(Level::Info, "acquire_run_lock",
                        format_message("Waiting for another run to finish (lock {})", path));
        });
    } catch (const std::exception& e) {
        BRIM_LOG_AS(Level::Error, command, e.what());
        out.reason = e.what();
        return nullptr;
    }
}

// Two runs over one signature folder with two temporary folders (a terminal server's
// TEMP per session, AppData redirected to a share that two machines use) do not meet at
// the lock in TEMP: they meet at this one, a file in the signature folder. Nothing when the
// folder is missing (the run says so later); `refused`, said at ERROR, when the lock is
// another run's for the whole wait or cannot be made.
std::unique_ptr<platform::RunLock> take_folder_lock(const RunContext& ctx, std::string_view command,
                                                    bool& refused, RunOutcome& out) {
    refused = false;
    if (!ctx.fs().is_folder(ctx.signatures_folder)) return nullptr;
    const std::string path = ctx.signatures_folder + kRunLockFileName;
    try {
        return ctx.fs().lock(path, kLockWait, [&path] {
            BRIM_LOG_AS(Level::Info, "acquire_run_lock",
                        format_message("Waiting for another run to finish (lock {})", path));
        });
    } catch (const std::exception& e) {
        BRIM_LOG_AS(Level::Error, command, e.what());
        out.reason = e.what();
    }
    refused = true;
    return nullptr;
}

// A backup of a run cut short, found by a run that backed nothing up (its signatures
// unchanged, or failing before their backup): what it could still be needed for was put
// back at the start. Its records show the command's function (`command`).
void remove_leftover_backup(const RunContext& ctx, std::string_view command) {
    if (ctx.fs().entry_type(ctx.backup_folder) == platform::EntryType::Missing) return;
    LOG_WARNING_AS(command, "Previous backup encountered. Will remove it now.");
    try {
        ctx.fs().remove_tree(ctx.backup_folder);
    } catch (const std::exception& e) {
        LOG_ERROR_AS(
            "_clear_backup",
            format_message("Failed to clear Signature backup directory. With error: {}", e.what()));
    }
}

// The failures that end a run: one met at a signature before its batch was written
// (`pending`), and one of writing a batch (`written`); a run that cannot find its work has
// neither, only the exception.
struct RunFailures {
    std::optional<SignatureFailure> pending;
    std::optional<SignatureFailure> written;
    std::vector<std::string> not_reached;  // the signatures after the one that stopped the run
};

// Each signature put in the batch, which is written whenever it is full and at the end.
// The first signature that fails stops the loop; the batch in front of it is still
// written. False when a failure ends the run.
bool update_signatures(SignatureBatch& batch, const Work& work, RunFailures& failures) {
    const auto stop_after = [&](std::size_t i) {
        for (std::size_t j = i + 1; j < work.signatures.size(); ++j)
            failures.not_reached.push_back(work.signatures[j].name);
    };
    for (std::size_t i = 0; i < work.signatures.size(); ++i) {
        failures.pending = batch.add(work.signatures[i]);
        if (failures.pending) {
            stop_after(i);
            break;
        }
        if (batch.full() && (failures.written = batch.write())) {
            stop_after(i);
            return false;
        }
    }
    if (!failures.written) failures.written = batch.write();
    return !failures.pending && !failures.written;
}

// After the last batch: the counts and the roaming warning are said; a signature that
// changed while the run worked ends it with 10. Its records show the command's function
// (`command`).
int finish_run(const RunContext& ctx, const SignatureBatch& batch, std::string_view command,
               RunOutcome& out) {
    LOG_INFO_AS(command, format_message("Signatures updated: {}, unchanged: {}", batch.updated(),
                                        batch.unchanged()));
    // Only a run that wrote something gives Outlook anything to replace.
    if (batch.updated() > 0 && roaming_signatures_enabled_for(ctx))
        LOG_WARNING_AS(command, kRoamingWarning);
    if (batch.changed().empty()) return kExitSuccess;
    for (const std::string& name : batch.changed())
        LOG_ERROR_AS(command, format_message("Signature '{}' could not be updated", name));
    out.failed = batch.changed();
    out.reason = format_message(
        "{} signature(s) changed while the run worked and were left for the next run.",
        batch.changed().size());
    LOG_ERROR_AS(command, out.reason);
    return kExitFailed;
}

// The run failed: what the batch had begun is put back, and the failure said. Its records
// show the command's function (`command`).
int fail_run(const RunContext& ctx, SignatureBatch& batch, const RunFailures& failures,
             const std::string& escaped, std::string_view command, RunOutcome& out) {
    // The batch's failure names the first member not finished; else the one met first.
    const std::optional<SignatureFailure>& failure =
        failures.written ? failures.written : failures.pending;
    if (!batch.empty()) {
        batch.restore();
    } else {
        warn_about_leftover_backup(ctx);
    }
    if (failure && !failure->signature.empty()) {
        LOG_ERROR_AS(command,
                     format_message("Signature '{}' could not be updated", failure->signature));
    }
    if (failures.written && failures.pending) LOG_ERROR_AS(command, failures.pending->message);
    out.reason = failure ? failure->message : escaped;
    if (failure && !failure->signature.empty()) out.failed.push_back(failure->signature);
    LOG_ERROR_AS(command, out.reason);
    if (!failures.not_reached.empty()) {
        LOG_ERROR_AS(command, "Signatures not reached by the run, not updated: " +
                                  joined(failures.not_reached));
    }
    return kExitFailed;
}

}  // namespace

// In steps: the lock, the recovery of an interrupted run, the set and the signatures,
// the signatures in batches, the end (or the restore of what failed).
namespace {

int set_disclaimer_for(const RunContext& ctx, const std::string& disclaimer_path,
                       const std::string& email_address, RunOutcome& out) {
    constexpr const char* kShownAs = "set_disclaimer";
    say_what_is_asked(kSetDisclaimerCommand, disclaimer_path, email_address, kShownAs);
    const std::unique_ptr<platform::RunLock> lock = take_run_lock(ctx, kShownAs, out);
    if (!lock) return kExitFailed;
    // The lock in the signature folder is made only by a run that will write there: one
    // that finds nothing to do leaves the folder as it was.
    std::unique_ptr<platform::RunLock> folder_lock;
    bool refused = false;
    // A run cut short while it wrote renditions in place left their old bytes in its
    // backup: they go back before anything else, and before any backup is removed.
    if (has_interrupted_writes(ctx)) {
        folder_lock = take_folder_lock(ctx, kShownAs, refused, out);
        if (refused) return kExitFailed;
    }
    if (!recover_interrupted_writes(ctx)) {
        out.reason =
            "The renditions an earlier run was writing in place could not all be put back.";
        return kExitFailed;
    }
    RunFailures failures;
    std::optional<Work> work;
    try {
        work = find_work(ctx, disclaimer_path, email_address, kShownAs);
    } catch (const std::exception& e) {
        warn_about_leftover_backup(ctx);
        LOG_ERROR_AS(kShownAs, e.what());
        out.reason = e.what();
        return kExitFailed;
    }
    if (work->signatures.empty()) {
        out.no_account = work->no_account;
        out.accounts = work->accounts;
        return kExitNoSignatures;
    }
    if (!folder_lock) folder_lock = take_folder_lock(ctx, kShownAs, refused, out);
    if (refused) return kExitFailed;
    // The backup folder holds this run's backups of the batch's signatures: only those may
    // be put back. One left by an earlier, interrupted process is older than the signature
    // files, which the atomic writes always left whole.
    SetDisclaimers disclaimers(ctx, work->set);
    SignatureBatch batch(ctx, disclaimers);
    const auto counted = [&](int code) {
        out.updated = batch.updated_names();
        out.unchanged = batch.unchanged();
        return code;
    };
    try {
        const bool updated = update_signatures(batch, *work, failures);
        if (!failures.written) remove_leftover_backup(ctx, kShownAs);
        if (updated) return counted(finish_run(ctx, batch, kShownAs, out));
        return counted(fail_run(ctx, batch, failures, {}, kShownAs, out));
    } catch (const std::exception& e) {
        return counted(fail_run(ctx, batch, failures, e.what(), kShownAs, out));
    }
}

int check_disclaimer_for(const RunContext& ctx, const std::string& disclaimer_path,
                         const std::string& email_address, RunOutcome& out) {
    constexpr const char* kShownAs = "check_disclaimer";
    say_what_is_asked(kCheckDisclaimerCommand, disclaimer_path, email_address, kShownAs);
    // Not while a set-disclaimer run is halfway through its signatures.
    const std::unique_ptr<platform::RunLock> lock = take_run_lock(ctx, kShownAs, out);
    if (!lock) return kExitFailed;
    std::string failing;
    try {
        const Work work = find_work(ctx, disclaimer_path, email_address, kShownAs);
        if (work.signatures.empty()) {
            out.no_account = work.no_account;
            out.accounts = work.accounts;
            return kExitNoSignatures;
        }
        SetDisclaimers disclaimers(ctx, work.set);
        std::size_t to_change = 0;
        for (const Signature& signature : work.signatures) {
            failing = signature.name;
            if (!holds_update(ctx, signature, disclaimers)) {
                BRIM_LOG_AS(Level::Info, kShownAs,
                            format_message("Disclaimer not yet in signature '{}'", signature.name));
                ++to_change;
            } else {
                ++out.unchanged;
            }
        }
        return to_change > 0 ? kExitWouldChange : kExitSuccess;
    } catch (const std::exception& e) {
        if (!failing.empty()) {
            BRIM_LOG_AS(Level::Error, kShownAs,
                        format_message("Signature '{}' could not be updated", failing));
            out.failed.push_back(failing);
        }
        BRIM_LOG_AS(Level::Error, kShownAs, e.what());
        out.reason = e.what();
        return kExitFailed;
    }
}

}  // namespace

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

namespace {

// A command run, its outcome handed to the caller that asks for it.
int with_outcome(int (*command)(const RunContext&, const std::string&, const std::string&,
                                RunOutcome&),
                 const RunContext& ctx, const std::string& disclaimer_path,
                 const std::string& email_address, RunOutcome* outcome) {
    RunOutcome out;
    out.code = command(ctx, disclaimer_path, email_address, out);
    const int code = out.code;
    if (outcome != nullptr) *outcome = std::move(out);
    return code;
}

}  // namespace

int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address, RunOutcome* outcome) {
    return with_outcome(set_disclaimer_for, ctx, disclaimer_path, email_address, outcome);
}

int check_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                     const std::string& email_address, RunOutcome* outcome) {
    return with_outcome(check_disclaimer_for, ctx, disclaimer_path, email_address, outcome);
}

}  // namespace brimlox
