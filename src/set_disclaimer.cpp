#include "set_disclaimer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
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

// Signatures backed up and worked out, being written together with one wait for the
// disk: a journal commit costs more than the whole file work of a signature, so one per
// signature would dominate a run. Each member's new renditions go to their temporary
// files as soon as they are worked out, so that the disk writes them while the next
// ones are worked out; the commit waits once and renames them all. The backup folder
// holds the backups of exactly these; a batch ends at kBatchSignatures signatures (fewer
// where the process may hold fewer files open: each temporary file stays open until the
// wait) or kBatchBytes of new renditions.
constexpr std::size_t kBatchSignatures = 128;
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;

std::size_t batch_signatures() {
    static const std::size_t count =
        std::clamp<std::size_t>(platform::files_open_at_once() / EXTENSIONS.size(), 1,
                                kBatchSignatures);
    return count;
}

class Batch {
  public:
    explicit Batch(const RunContext& ctx) : ctx_(ctx) {}

    bool empty() const { return members_.empty() && entries_.empty(); }
    bool full() const { return members_.size() >= batch_signatures() || bytes_ >= kBatchBytes; }

    // Backs the signature up beside the others; false when its backup could not be made.
    bool back_up(const std::string& name, const std::string* htm) {
        std::size_t before = entries_.size();
        bool taken = false;
        if (!_backup_signature(ctx_, name, &entries_, &taken, htm)) {
            if (!taken) return false;
            // It shares a name with one of the batch (two .htm naming one support folder):
            // the batch is written first, and the signature's backup starts the next one.
            write();
            before = entries_.size();
            if (!_backup_signature(ctx_, name, &entries_, nullptr, htm)) return false;
        }
        backed_up_.assign(entries_.begin() + static_cast<std::ptrdiff_t>(before), entries_.end());
        return true;
    }

    // The signature last backed up, with its new renditions, which go to their temporary
    // files now. A failure there is a failure of the write: nothing of the batch is
    // replaced, and every member is put back.
    void add(const std::string& name, std::array<std::string, EXTENSIONS.size()> renditions) {
        members_.push_back({name, std::move(backed_up_)});
        backed_up_.clear();
        if (!staged_) staged_ = ctx_.fs().stage_files();
        for (std::size_t i = 0; i < EXTENSIONS.size(); ++i) {
            bytes_ += renditions[i].size();
            staged_->add(_get_signature_path(ctx_, EXTENSIONS[i], name), std::move(renditions[i]));
        }
    }

    // Puts every member's renditions in place, then deletes the backup. When that fails,
    // the members whose renditions are all in place are finished; the others stay, to
    // restore.
    void write() {
        if (members_.empty()) return;
        std::size_t replaced = 0;
        std::unique_ptr<platform::StagedFiles> staged = std::move(staged_);
        bytes_ = 0;
        try {
            staged->commit(&replaced);
        } catch (const std::exception&) {
            finish(replaced / EXTENSIONS.size());
            throw;
        }
        _clear_backup(ctx_);
        entries_.clear();
        finish(members_.size());
    }

    // Puts back what the backup holds of the members not finished; true when complete.
    bool restore() {
        // Temporary files not yet renamed go first: they are never put in place.
        staged_.reset();
        // A signature backed up but not yet worked out is as it was: nothing to put back.
        if (members_.empty()) return true;
        std::vector<std::string> only;
        for (const Member& m : members_) {
            const std::vector<std::string>& entries = m.entries;
            only.insert(only.end(), entries.begin(), entries.end());
        }
        return _restore_backup(ctx_, &only);
    }

  private:
    struct Member {
        std::string name;
        std::vector<std::string> entries;  // its names in the backup folder
    };

    // The first `count` members are done: said, and no longer restored.
    void finish(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            LOG_INFO(format_message("Disclaimer set in signature '{}'", members_[i].name));
        members_.erase(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(count));
    }

    const RunContext& ctx_;
    std::vector<Member> members_;
    std::unique_ptr<platform::StagedFiles> staged_;  // the members' renditions on their way
    std::size_t bytes_ = 0;                           // of the renditions staged
    std::vector<std::string> entries_;    // what the backup folder holds
    std::vector<std::string> backed_up_;  // the names of the signature last backed up
};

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

Disclaimer _grab_disclaimer(const std::string& ext, const DisclaimerFile& disclaimer_file) {
    return rules_for_extension(ext).grab(disclaimer_file);
}

std::string _do_set_disclaimer(const RunContext& ctx, const std::string& ext,
                               const std::string& signature_name, const Disclaimer& disclaimer,
                               std::optional<std::string> bytes) {
    const FormatRules& rules = rules_for_extension(ext);
    const std::string path = _get_signature_path(ctx, ext, signature_name);
    return update_rendition(rules.format, bytes ? std::move(*bytes) : ctx.fs().read_file(path),
                            disclaimer, path);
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
    // The backup folder holds this run's backups of the batch's signatures: only those may
    // be put back. One left by an earlier, interrupted process is older than the signature
    // files, which the atomic writes always left whole.
    Batch batch(ctx);
    // A failure met before the batch was written: the batch is written, then it counts.
    std::optional<std::string> pending_failure;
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
        std::array<std::optional<Disclaimer>, EXTENSIONS.size()> disclaimers;
        const std::vector<std::string> names = _list_signatures(ctx, email_address);
        if (names.empty()) {
            LOG_ERROR("No Signatures found to apply Disclaimer to for email address " +
                      email_address);
            return BRIMLOX_SET_DISCLAIMER_NO_SIGNATURES;
        }
        for (const std::string& name : names) {
            // The .htm is read once: it names the support folder for the backup, and it is
            // what the update starts from. One that cannot be read fails in the backup.
            std::optional<std::string> htm;
            try {
                htm = fs.read_file(_get_signature_path(ctx, EXT_HTM, name));
            } catch (const std::exception&) {
            }
            if (!batch.back_up(name, htm ? &*htm : nullptr)) {
                // What comes before it is written first: the signatures before the one that
                // fails keep their update.
                pending_failure =
                    format_message("Will not update Signature '{}': its backup could not be made.", name);
                break;
            }
            std::array<std::string, EXTENSIONS.size()> renditions;
            try {
                for (std::size_t i = 0; i < EXTENSIONS.size(); ++i) {
                    if (!disclaimers[i]) disclaimers[i] = _grab_disclaimer(EXTENSIONS[i], set[i]);
                    std::optional<std::string> bytes;
                    if (EXTENSIONS[i] == std::string_view(EXT_HTM))
                        bytes = std::exchange(htm, std::nullopt);
                    renditions[i] =
                        _do_set_disclaimer(ctx, EXTENSIONS[i], name, *disclaimers[i], std::move(bytes));
                }
            } catch (const std::exception& e) {
                pending_failure = e.what();
                break;
            }
            batch.add(name, std::move(renditions));
            if (batch.full()) batch.write();
        }
        batch.write();
        if (pending_failure) throw Failure(*pending_failure);
        if (roaming_signatures_enabled(ctx)) LOG_WARNING(ROAMING_WARNING);
        // Each signature's renditions were flushed before their renames; one flush here
        // makes the renames of the whole run durable before it reports success.
        fs.flush_folder(ctx.SIGNATURES_DIR);
        return BRIMLOX_SUCCESS;
    } catch (const std::exception& e) {
        if (!batch.empty()) {
            if (batch.restore()) {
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
        if (pending_failure && *pending_failure != e.what()) LOG_ERROR(*pending_failure);
        LOG_ERROR(e.what());
        return BRIMLOX_SET_DISCLAIMER_ERROR;
    }
}

}  // namespace brimlox
