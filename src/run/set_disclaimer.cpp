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
#include "paths.hpp"
#include "platform.hpp"
#include "rules.hpp"
#include "run_lock.hpp"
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

// Signatures backed up and worked out, being written together with one wait for the
// disk: a journal commit costs more than the whole file work of a signature, so one per
// signature would dominate a run. Each member's new renditions go to their temporary
// files as soon as they are worked out, so that the disk writes them while the next
// ones are worked out; the commit waits once and renames them all. The backup folder
// holds the backups of exactly these; a batch ends at kBatchSignatures signatures (fewer
// where the process may open fewer files: each temporary file stays open until the wait)
// or kBatchBytes of new renditions. Where a batch meets a full disk, a quota or the limit
// of open files, the members before the one that met it are written, and the run goes on
// in batches no larger than that, down to one signature.
//
// In the order that a crash at any moment leaves nothing lost: the backup on the disk
// (copies flushed, links and the folder's names flushed, the renditions to be written in
// place named in a record) before the first rename or write in place; the signature
// folder's names on the disk before the backup goes.
constexpr std::size_t kBatchSignatures = 128;
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;

std::size_t batch_signatures() {
    static const std::size_t count = std::clamp<std::size_t>(
        platform::files_open_at_once() / kFormats.size(), 1, kBatchSignatures);
    return count;
}

class Batch {
  public:
    enum class Outcome { Added, ShortOfResources, Failed };

    explicit Batch(const RunContext& ctx) : ctx_(ctx), limit_(batch_signatures()), backup_(ctx) {}

    bool empty() const { return members_.empty() && backup_.empty(); }
    std::size_t updated() const { return updated_; }
    std::size_t unchanged() const { return unchanged_count_; }

    // A signature that already holds what the update would write: nothing of it is
    // backed up or written; it is said in the run's order, after the members before it.
    void note_unchanged(const std::string& name) {
        ++unchanged_count_;
        if (members_.empty()) return say_unchanged(name);
        unchanged_.emplace_back(members_.size(), name);
    }
    // The name of the first member not yet written, or nothing.
    std::string first_member() const { return members_.empty() ? std::string() : members_[0].name; }
    bool full() const { return members_.size() >= limit_ || bytes_ >= kBatchBytes; }
    // What the system refused a larger batch: the next ones hold no more than the
    // members written before the refusal.
    void shrink() { limit_ = std::max<std::size_t>(1, std::min(limit_, members_.size())); }

    // Backs the signature up beside the others.
    Outcome back_up(const std::string& name, const std::string* htm) {
        BackupResult backup = backup_.add(name, htm);
        if (backup.outcome == BackupResult::Outcome::NameTaken) {
            // It shares a name with one of the batch (two .htm naming one support folder):
            // the batch is written first, and the signature's backup starts the next one.
            write();
            backup = backup_.add(name, htm);
        }
        switch (backup.outcome) {
            case BackupResult::Outcome::Made:
                break;
            case BackupResult::Outcome::ShortOfResources:
                return resources_or_fail(name, backup.failure);
            case BackupResult::Outcome::NameTaken:
            case BackupResult::Outcome::Failed:
                return Outcome::Failed;
        }
        backed_up_ = std::move(backup.entries);
        linked_.insert(linked_.end(), backup.linked.begin(), backup.linked.end());
        return Outcome::Added;
    }

    // The signature last backed up, with its new renditions, which go to their temporary
    // files now. Where that fails, nothing of the signature is staged, and the members
    // before it are still written: a failure for want of resources is said (the caller may
    // try again in a smaller batch), any other raised.
    Outcome add(const std::string& name, std::array<std::string, kFormats.size()> renditions) {
        if (!staged_) staged_ = ctx_.fs().stage_files(log_written_in_place);
        const std::size_t staged_before = staged_->size();
        try {
            for (std::size_t i = 0; i < kFormats.size(); ++i) {
                const std::string entry = name + kFormats[i].extension;
                const unsigned own_links =
                    std::find(linked_.begin(), linked_.end(), entry) != linked_.end() ? 1 : 0;
                bytes_ += renditions[i].size();
                staged_->add(signature_file_path(ctx_, kFormats[i].extension, name),
                             std::move(renditions[i]), own_links);
            }
        } catch (const ResourceFailure&) {
            staged_->drop_from(staged_before);
            backed_up_.clear();
            if (!members_.empty()) return Outcome::ShortOfResources;
            throw;
        } catch (const std::exception&) {
            staged_->drop_from(staged_before);
            backed_up_.clear();
            throw;
        }
        members_.push_back({name, std::move(backed_up_)});
        backed_up_.clear();
        return Outcome::Added;
    }

    // Puts every member's renditions in place, then deletes the backup. When that fails,
    // the members whose renditions are all in place are finished; the others stay, to
    // restore.
    void write() {
        if (members_.empty()) {
            // Backups of signatures that never joined (their staging failed) go.
            if (!backup_.empty() && remove_backup(ctx_)) backup_.forget();
            return;
        }
        std::unique_ptr<platform::StagedFiles> staged = std::move(staged_);
        bytes_ = 0;
        std::vector<std::string> in_place;
        for (const std::string& path : staged->planned_in_place())
            in_place.push_back(path.substr(ctx_.signatures_folder.size()));
        make_backup_durable(ctx_, in_place, linked_);
        std::size_t replaced = 0;
        try {
            staged->commit(&replaced);
        } catch (const std::exception&) {
            finish(replaced / kFormats.size());
            throw;
        }
        ctx_.fs().flush_folder(ctx_.signatures_folder);
        remove_backup(ctx_);
        backup_.forget();
        linked_.clear();
        finish(members_.size());
    }

    // Puts back what the backup holds of the members not finished, saying what became of
    // each; true when complete.
    bool restore() {
        // Temporary files not yet renamed go first: they are never put in place.
        staged_.reset();
        bool complete = true;
        for (const Member& m : members_) {
            bool wrote = false;
            if (!restore_backup(ctx_, &m.entries, &wrote)) {
                LOG_ERROR(
                    format_message("Signature '{}' could not be put back completely.", m.name));
                complete = false;
            } else if (wrote) {
                LOG_WARNING(format_message("Signature '{}' was put back as it was before the run.",
                                           m.name));
            } else {
                LOG_WARNING(format_message("Signature '{}' was left as it was.", m.name));
            }
        }
        for (const auto& u : unchanged_) say_unchanged(u.second);
        unchanged_.clear();
        return complete;
    }

  private:
    struct Member {
        std::string name;
        std::vector<std::string> entries;  // its names in the backup folder
    };

    Outcome resources_or_fail(const std::string& name, const std::string& failure) {
        if (!members_.empty()) return Outcome::ShortOfResources;
        LOG_ERROR(format_message("Failed to create backup of Signature '{}'. With error: {}", name,
                                 failure));
        return Outcome::Failed;
    }

    static void say_unchanged(const std::string& name) {
        LOG_INFO(format_message("Disclaimer already in signature '{}'", name));
    }

    // The first `count` members are done: said, and no longer restored. The unchanged
    // signatures in front of the first member not done are said in their places.
    void finish(std::size_t count) {
        std::size_t said = 0;
        const auto say_up_to = [&](std::size_t members_before) {
            for (; said < unchanged_.size() && unchanged_[said].first <= members_before; ++said)
                say_unchanged(unchanged_[said].second);
        };
        for (std::size_t i = 0; i < count; ++i) {
            say_up_to(i);
            LOG_INFO(format_message("Disclaimer set in signature '{}'", members_[i].name));
            ++updated_;
        }
        say_up_to(count);
        unchanged_.erase(unchanged_.begin(),
                         unchanged_.begin() + static_cast<std::ptrdiff_t>(said));
        for (auto& u : unchanged_) u.first -= count;
        members_.erase(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(count));
    }

    const RunContext& ctx_;
    std::size_t limit_;
    std::vector<Member> members_;
    std::unique_ptr<platform::StagedFiles> staged_;  // the members' renditions on their way
    std::size_t bytes_ = 0;                          // of the renditions staged
    BackupFolder backup_;                            // what the backup folder holds
    std::vector<std::string> linked_;     // those of them that are links to the signatures'
    std::vector<std::string> backed_up_;  // the names of the signature last backed up
    // Signatures left as they are, each after the number of members in front of it.
    std::vector<std::pair<std::size_t, std::string>> unchanged_;
    std::size_t updated_ = 0;
    std::size_t unchanged_count_ = 0;
};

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

using Renditions = std::array<std::string, kFormats.size()>;
using Disclaimers = std::array<std::optional<Disclaimer>, kFormats.size()>;

// A rendition larger than this is not held twice while its update is worked out: it is
// handed over to the update, and read again only where it is still needed (to compare, or
// for the name of the support folder). Word's renditions are far smaller.
constexpr std::size_t kHeldTwiceAtMost = std::size_t{1} << 20;

// A signature's renditions as read and as the update makes them.
struct WorkedOut {
    Renditions now;  // as read, but for those handed over to the update
    Renditions updated;
    std::array<std::size_t, kFormats.size()> size_read{};

    bool handed_over(std::size_t i) const { return size_read[i] > kHeldTwiceAtMost; }
};

// Each format's disclaimer is taken from the set at the first signature that needs it,
// where a set the rules cannot use fails, and kept for the others.
WorkedOut work_out(const RunContext& ctx, const std::string& name, const DisclaimerSet& set,
                   Disclaimers& disclaimers, Renditions now) {
    WorkedOut w{std::move(now), {}, {}};
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (!disclaimers[i]) disclaimers[i] = kFormats[i].grab(set[i]);
        w.size_read[i] = w.now[i].size();
        w.updated[i] =
            updated_rendition_bytes(ctx, kFormats[i], name, *disclaimers[i],
                                    w.handed_over(i) ? std::exchange(w.now[i], {}) : w.now[i]);
    }
    return w;
}

// A signature left alone is written by no replacement of this run, which would take away
// what a run cut short while it wrote the signature otherwise (with another set) left: its
// temporary files go here. Only looked for in a run that finds none; one that cannot be
// removed is left for a later run (Outlook does not read them).
void remove_leftover_temporary_files(const RunContext& ctx, const std::string& name) noexcept {
    for (const auto& format : kFormats) {
        try {
            const std::string temp =
                platform::temporary_path_for(signature_file_path(ctx, format.extension, name));
            if (ctx.fs().entry_type(temp) == platform::EntryType::File) ctx.fs().remove_tree(temp);
        } catch (const std::exception&) {
        }
    }
}

// Whether the update would write what the renditions already hold.
bool unchanged(const RunContext& ctx, const std::string& name, const WorkedOut& w) {
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (!w.handed_over(i)) {
            if (w.updated[i] != w.now[i]) return false;
        } else if (w.updated[i].size() != w.size_read[i] ||
                   ctx.fs().read_file(signature_file_path(ctx, kFormats[i].extension, name)) !=
                       w.updated[i]) {
            return false;
        }
    }
    return true;
}

// The signature's renditions as they are.
Renditions read_renditions(const RunContext& ctx, const std::string& name) {
    Renditions now;
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        now[i] = ctx.fs().read_file(signature_file_path(ctx, kFormats[i].extension, name));
    return now;
}

constexpr std::size_t kHtm = index_of(Format::Htm);

// The signature worked out, then, unless it already holds what the update writes, backed
// up and staged in the batch, which is written first where it cannot take the signature
// whole for want of resources, and then takes it on its own or with fewer. The failure
// that ends the run, when there is one.
std::optional<std::string> put_in_batch(const RunContext& ctx, Batch& batch,
                                        const std::string& name, const DisclaimerSet& set,
                                        Disclaimers& disclaimers) {
    const std::string backup_failure =
        format_message("Will not update Signature '{}': its backup could not be made.", name);
    for (;;) {
        std::optional<Renditions> now;
        try {
            now = read_renditions(ctx, name);
        } catch (const std::exception&) {
            // A rendition that cannot be read cannot be backed up either: the backup says why.
            if (batch.back_up(name, nullptr) != Batch::Outcome::Added) return backup_failure;
            return format_message("Cannot read the renditions of Signature '{}'.", name);
        }
        std::optional<WorkedOut> w;
        try {
            w = work_out(ctx, name, set, disclaimers, std::move(*now));
            if (unchanged(ctx, name, *w)) {
                remove_leftover_temporary_files(ctx, name);
                batch.note_unchanged(name);
                return std::nullopt;
            }
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        // The .htm as read names the support folder for the backup (one handed over to the
        // update is read again there).
        const Batch::Outcome backed_up =
            batch.back_up(name, w->handed_over(kHtm) ? nullptr : &w->now[kHtm]);
        if (backed_up == Batch::Outcome::ShortOfResources) {
            batch.shrink();
            batch.write();
            continue;
        }
        // What comes before it is written first: the signatures before the one that fails
        // keep their update.
        if (backed_up == Batch::Outcome::Failed) return backup_failure;
        try {
            if (batch.add(name, std::move(w->updated)) == Batch::Outcome::Added)
                return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        batch.shrink();
        batch.write();
    }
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

std::string updated_rendition_bytes(const RunContext& ctx, const FormatRules& format,
                                    const std::string& signature_name, const Disclaimer& disclaimer,
                                    std::optional<std::string> bytes) {
    const std::string path = signature_file_path(ctx, format.extension, signature_name);
    return update_rendition(format.format, bytes ? std::move(*bytes) : ctx.fs().read_file(path),
                            disclaimer, path);
}

namespace {

// The signature folder, the set and the signatures assigned to the address, as both
// commands find them; a Failure where a run cannot go on.
struct Work {
    DisclaimerSet set;
    std::vector<std::string> names;
};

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
    Work work{load_disclaimer_set(ctx, disclaimer_path), {}};
    work.names = list_signatures(ctx, email_address);
    if (work.names.empty()) {
        BRIM_LOG_AS(
            Level::Error, command,
            "No Signatures found to apply Disclaimer to for email address " + email_address);
    }
    return work;
}

// Two runs at once would delete each other's backups; the second waits, and when it
// gives up it has touched nothing, not even the other run's backup.
// Its records show the command's function (`command`).
std::unique_ptr<platform::RunLock> take_run_lock(const RunContext& ctx, std::string_view command) {
    try {
        const std::string path = join_path(ctx.temp_folder, kRunLockFileName);
        // The record shows the name of the wait's own function, as it always has.
        return platform::acquire_run_lock(path, kLockWait, [&path] {
            BRIM_LOG_AS(Level::Info, "acquire_run_lock",
                        format_message("Waiting for another run to finish (lock {})", path));
        });
    } catch (const std::exception& e) {
        BRIM_LOG_AS(Level::Error, command, e.what());
        return nullptr;
    }
}

// A failure met at a signature before the batch was written: the batch is written, then
// it counts.
struct PendingFailure {
    std::optional<std::string> message;
    std::string signature;  // the signature it belongs to
};

// Each signature worked out and put in the batch, which is written whenever it is full and
// at the end. The first signature that fails stops the loop (`pending`); the batch in
// front of it is still written.
void update_signatures(const RunContext& ctx, Batch& batch, const Work& work,
                       PendingFailure& pending) {
    Disclaimers disclaimers;
    for (const std::string& name : work.names) {
        pending.message = put_in_batch(ctx, batch, name, work.set, disclaimers);
        if (pending.message) {
            pending.signature = name;
            break;
        }
        if (batch.full()) batch.write();
    }
    batch.write();
}

// After the last batch: a leftover backup goes, a pending failure is raised, else the
// counts and the roaming warning are said. Its records show the command's function
// (`command`).
int finish_run(const RunContext& ctx, const Batch& batch, const PendingFailure& pending,
               std::string_view command) {
    // A backup of a run cut short, found by a run that backed nothing up (its signatures
    // unchanged, or failing before their backup): what it could still be needed for was
    // put back at the start.
    if (ctx.fs().entry_type(ctx.backup_folder) != platform::EntryType::Missing) {
        LOG_WARNING_AS(command, "Previous backup encountered. Will remove it now.");
        remove_backup(ctx);
    }
    if (pending.message) throw Failure(*pending.message);
    LOG_INFO_AS(command, format_message("Signatures updated: {}, unchanged: {}", batch.updated(),
                                        batch.unchanged()));
    // Only a run that wrote something gives Outlook anything to replace.
    if (batch.updated() > 0 && roaming_signatures_enabled_for(ctx))
        LOG_WARNING_AS(command, kRoamingWarning);
    return kExitSuccess;
}

// The run failed with `failure`: what the batch had begun is put back, and the failure
// said. Its records show the command's function (`command`).
int fail_run(const RunContext& ctx, Batch& batch, const PendingFailure& pending,
             const std::exception& failure, std::string_view command) {
    std::string failing = pending.signature;
    // A batch that failed while written: its first member not finished is the one.
    if (!batch.first_member().empty() && !(pending.message && *pending.message == failure.what()))
        failing = batch.first_member();
    if (!batch.empty()) {
        // The backup goes only once what was put back is on the disk.
        bool complete = batch.restore();
        try {
            ctx.fs().flush_folder(ctx.signatures_folder);
        } catch (const std::exception& flush_failure) {
            LOG_ERROR_AS(command, flush_failure.what());
            complete = false;
        }
        if (complete) {
            remove_backup(ctx);
        } else {
            LOG_ERROR_AS(
                command,
                format_message(
                    "The signature could not be put back completely. Its backup is kept in {}: "
                    "copy its contents into {} to restore it by hand.",
                    ctx.backup_folder, ctx.signatures_folder));
        }
    } else {
        warn_about_leftover_backup(ctx);
    }
    if (!failing.empty()) {
        LOG_ERROR_AS(command, format_message("Signature '{}' could not be updated", failing));
    }
    if (pending.message && *pending.message != failure.what())
        LOG_ERROR_AS(command, *pending.message);
    LOG_ERROR_AS(command, failure.what());
    return kExitFailed;
}

}  // namespace

// In steps: the lock, the recovery of an interrupted run, the set and the signatures,
// the signatures in batches, the end (or the restore of what failed).
int set_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                   const std::string& email_address) {
    const std::unique_ptr<platform::RunLock> lock = take_run_lock(ctx, __func__);
    if (!lock) return kExitFailed;
    // A run cut short while it wrote renditions in place left their old bytes in its
    // backup: they go back before anything else, and before any backup is removed.
    if (!recover_interrupted_writes(ctx)) return kExitFailed;
    // The backup folder holds this run's backups of the batch's signatures: only those may
    // be put back. One left by an earlier, interrupted process is older than the signature
    // files, which the atomic writes always left whole.
    Batch batch(ctx);
    PendingFailure pending;
    try {
        const Work work = find_work(ctx, disclaimer_path, email_address, __func__);
        if (work.names.empty()) return kExitNoSignatures;
        update_signatures(ctx, batch, work, pending);
        return finish_run(ctx, batch, pending, __func__);
    } catch (const std::exception& e) {
        return fail_run(ctx, batch, pending, e, __func__);
    }
}

int check_disclaimer(const RunContext& ctx, const std::string& disclaimer_path,
                     const std::string& email_address) {
    // Not while a set-disclaimer run is halfway through its signatures.
    const std::unique_ptr<platform::RunLock> lock = take_run_lock(ctx, __func__);
    if (!lock) return kExitFailed;
    std::string failing;
    try {
        const Work work = find_work(ctx, disclaimer_path, email_address, __func__);
        if (work.names.empty()) return kExitNoSignatures;
        Disclaimers disclaimers;
        std::size_t to_change = 0;
        for (const std::string& name : work.names) {
            failing = name;
            const WorkedOut w =
                work_out(ctx, name, work.set, disclaimers, read_renditions(ctx, name));
            if (!unchanged(ctx, name, w)) {
                LOG_INFO(format_message("Disclaimer not yet in signature '{}'", name));
                ++to_change;
            }
        }
        return to_change > 0 ? kExitWouldChange : kExitSuccess;
    } catch (const std::exception& e) {
        if (!failing.empty())
            LOG_ERROR(format_message("Signature '{}' could not be updated", failing));
        LOG_ERROR(e.what());
        return kExitFailed;
    }
}

}  // namespace brimlox
