// A signature's backup in the temporary folder: made before the run changes the
// signature, deleted when it is finished, put back when the update fails.
#include <algorithm>

#include "errors.hpp"
#include "file_reports.hpp"
#include "file_system.hpp"
#include "logger.hpp"
#include "paths.hpp"
#include "signature_store.hpp"

namespace brimlox {

namespace {

using platform::EntryType;

void log_restore_failure(const std::exception& e) {
    LOG_ERROR(format_message("Failed to restore backed up Signature. With error: {}", e.what()));
}

// A backed-up file put back whole or not at all, with its times; one that is already
// equal is left alone. True when it was written.
bool restore_file(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    const std::string bytes = fs.read_file(from);
    if (fs.entry_type(to) == EntryType::File && fs.read_file(to) == bytes) return false;
    fs.replace_file(to, bytes, log_written_in_place);
    fs.copy_times(from, to);
    return true;
}

bool restore_folder(platform::FileSystem& fs, const std::string& from, const std::string& to,
                    bool& wrote);

// One backed-up entry, a file or a folder, put back; a failure is logged and the caller
// goes on with the next entry. False when something of it could not be put back.
bool restore_entry(platform::FileSystem& fs, const std::string& from, const std::string& to,
                   bool& wrote) {
    try {
        if (fs.entry_type(from) == EntryType::Folder) return restore_folder(fs, from, to, wrote);
        wrote = restore_file(fs, from, to) || wrote;
        return true;
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
}

// Makes the folder `to` hold what the backed-up folder `from` holds, one whole file at a
// time, so that a crash at any moment leaves no file half-copied and the folder never
// missing. Equal files are not rewritten; the run never changes the support folder, so
// after its own failure there is usually nothing to write. Goes on past a file that
// fails; false when one did.
bool restore_folder(platform::FileSystem& fs, const std::string& from, const std::string& to,
                    bool& wrote) {
    const EntryType there = fs.entry_type(to);
    if (there != EntryType::Folder) {
        if (there != EntryType::Missing) fs.remove_tree(to);
        fs.copy_tree(from, to);
        wrote = true;
        return true;
    }
    bool complete = true;
    const std::vector<std::string> wanted = fs.list_folder(from);
    for (const std::string& name : fs.list_folder(to)) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        try {
            fs.remove_tree(join_path(to, name));
            wrote = true;
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    for (const std::string& name : wanted) {
        complete = restore_entry(fs, join_path(from, name), join_path(to, name), wrote) && complete;
    }
    fs.copy_times(from, to);
    return complete;
}

// A rendition backed up: a further name of its file where one can be made, else a copy
// on the disk.
void back_up_file(platform::FileSystem& fs, const std::string& from, const std::string& to,
                  const std::string& name, std::vector<std::string>& linked) {
    if (fs.link_file(from, to)) {
        linked.push_back(name);
        return;
    }
    fs.copy_file(from, to);
    fs.flush_file(to);
}

// A support folder backed up: a folder of links where they can be made, else a copy. The
// run never writes a support folder, so nothing of it needs a copy on the disk before the
// renames: a failing run's restore reads the backup before any power loss could take it,
// and after one the folder in the signatures is still the old one.
void back_up_folder(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    if (!fs.link_tree(from, to)) fs.copy_tree(from, to);
}

std::string record_path(const RunContext& ctx) { return ctx.backup_folder + kInPlaceRecord; }

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        if (end > from) lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

}  // namespace

BackupResult BackupFolder::add(const std::string& signature_name, const std::string* htm) noexcept {
    const RunContext& ctx = ctx_;
    platform::FileSystem& fs = ctx.fs();
    const bool beside_others = !entries_.empty();
    BackupResult result;
    std::vector<std::string>& made = result.entries;  // what this backup put into the folder
    // Beside others, a name one of them has (two .htm naming one support folder) is never
    // copied over, and never removed with this one's.
    const auto claim = [&](const std::string& name) {
        if (beside_others && std::find(entries_.begin(), entries_.end(), name) != entries_.end())
            return false;
        made.push_back(name);
        return true;
    };
    try {
        if (!beside_others) {
            if (fs.entry_type(ctx.backup_folder) != EntryType::Missing) {
                LOG_WARNING_AS("_backup_signature",
                               "Previous backup encountered. Will remove it now.");
                fs.remove_tree(ctx.backup_folder);
            }
            fs.make_private_folder(ctx.backup_folder);
        }
        bool own_names = true;
        for (const FormatRules& format : kFormats) {
            const char* ext = format.extension;
            own_names = claim(signature_name + ext);
            if (!own_names) break;
            back_up_file(fs, signature_file_path(ctx, ext, signature_name),
                         ctx.backup_folder + signature_name + ext, signature_name + ext,
                         result.linked);
        }
        if (own_names) {
            const std::string support = support_folder_name(ctx, signature_name, htm);
            if (fs.entry_type(ctx.signatures_folder + support) == EntryType::Missing) {
                // Signatures made by scripts often have none; nothing is wrong with them.
                LOG_DEBUG_AS("_backup_signature",
                             format_message(
                                 "Signature '{}' has no support folder {}. Backed up without one.",
                                 signature_name, ctx.signatures_folder + support));
            } else if ((own_names = claim(support))) {
                back_up_folder(fs, ctx.signatures_folder + support, ctx.backup_folder + support);
            }
        }
        if (own_names) {
            entries_.insert(entries_.end(), made.begin(), made.end());
            result.outcome = BackupResult::Outcome::Made;
            return result;
        }
        // Not a failure: this one waits for a backup folder of its own.
        result.outcome = BackupResult::Outcome::NameTaken;
    } catch (const ResourceFailure& e) {
        result.outcome = BackupResult::Outcome::ShortOfResources;
        result.failure = e.what();
    } catch (const std::exception& e) {
        LOG_ERROR_AS("_backup_signature",
                     format_message("Failed to create backup of Signature '{}'. With error: {}",
                                    signature_name, e.what()));
    }
    // Whatever it made goes below; none of it is a link any more.
    result.linked.clear();
    // Half a backup, restored, would put back part of the signature over the rest: it goes.
    if (!beside_others) {
        remove_backup(ctx);
    } else {
        for (const std::string& name : made) {
            try {
                if (fs.entry_type(ctx.backup_folder + name) != EntryType::Missing)
                    fs.remove_tree(ctx.backup_folder + name);
            } catch (const std::exception& e) {
                LOG_ERROR_AS(
                    "_backup_signature",
                    format_message("Failed to clear Signature backup directory. With error: {}",
                                   e.what()));
            }
        }
    }
    made.clear();
    return result;
}

bool remove_backup(const RunContext& ctx) noexcept {
    try {
        if (ctx.fs().entry_type(ctx.backup_folder) != EntryType::Missing) {
            // The record first: a backup that cannot be removed whole must not send the
            // next run to put back renditions that were written in full.
            if (ctx.fs().entry_type(record_path(ctx)) != EntryType::Missing)
                ctx.fs().remove_tree(record_path(ctx));
            ctx.fs().remove_tree(ctx.backup_folder);
        }
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR_AS(
            "_clear_backup",
            format_message("Failed to clear Signature backup directory. With error: {}", e.what()));
        return false;
    }
}

bool restore_backup(const RunContext& ctx, const std::vector<std::string>* only,
                    bool* wrote) noexcept {
    platform::FileSystem& fs = ctx.fs();
    std::vector<std::string> names;
    try {
        const EntryType backup = fs.entry_type(ctx.backup_folder);
        if (backup == EntryType::Missing) return true;
        if (backup == EntryType::Symlink) {
            // Not ours: restoring from it would copy whatever it points to over the
            // user's signatures.
            LOG_WARNING_AS("_restore_backup",
                           format_message("The backup folder {} is a symbolic link. Removed it "
                                          "without restoring from it.",
                                          ctx.backup_folder));
            fs.remove_tree(ctx.backup_folder);
            return true;
        }
        names = fs.list_folder(ctx.backup_folder);
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
    // Every entry is tried, so that one that cannot be written (held open, read-only, a
    // full disk) does not leave the entries after it with the new disclaimer.
    bool complete = true;
    bool written = false;
    for (const std::string& name : names) {
        if (name == kInPlaceRecord) continue;  // the backup's own, no signature's
        if (only != nullptr && std::find(only->begin(), only->end(), name) == only->end()) continue;
        complete =
            restore_entry(fs, ctx.backup_folder + name, ctx.signatures_folder + name, written) &&
            complete;
    }
    if (wrote != nullptr) *wrote = written;
    return complete;
}

void make_backup_durable(const RunContext& ctx, const std::vector<std::string>& in_place,
                         std::vector<std::string>& linked) {
    platform::FileSystem& fs = ctx.fs();
    std::string record;
    for (const std::string& name : in_place) {
        // A link would be written along with the file: the backup needs the old bytes apart.
        const auto link = std::find(linked.begin(), linked.end(), name);
        if (link != linked.end()) {
            fs.remove_tree(ctx.backup_folder + name);
            linked.erase(link);
            fs.copy_file(ctx.signatures_folder + name, ctx.backup_folder + name);
            fs.flush_file(ctx.backup_folder + name);
        }
        record += name + "\n";
    }
    if (!record.empty()) fs.replace_file(record_path(ctx), record, log_written_in_place);
    fs.flush_folder(ctx.backup_folder);
    fs.flush_folder(ctx.temp_folder);
}

bool recover_interrupted_writes(const RunContext& ctx) noexcept {
    platform::FileSystem& fs = ctx.fs();
    std::vector<std::string> names;
    try {
        if (fs.entry_type(ctx.backup_folder) != EntryType::Folder ||
            fs.entry_type(record_path(ctx)) != EntryType::File)
            return true;
        names = split_lines(fs.read_file(record_path(ctx)));
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
    bool complete = true;
    for (const std::string& name : names) {
        bool wrote = false;
        try {
            if (fs.entry_type(ctx.backup_folder + name) == EntryType::Missing) continue;
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
            continue;
        }
        if (!restore_entry(fs, ctx.backup_folder + name, ctx.signatures_folder + name, wrote)) {
            complete = false;
            continue;
        }
        LOG_WARNING_AS(
            "_recover_interrupted_writes",
            format_message(
                "An earlier run was cut short while it wrote {} in place. Put it back from the "
                "backup in {}.",
                ctx.signatures_folder + name, ctx.backup_folder));
    }
    try {
        if (complete) {
            fs.flush_folder(ctx.signatures_folder);
            fs.remove_tree(record_path(ctx));
            fs.flush_folder(ctx.backup_folder);
            return true;
        }
    } catch (const std::exception& e) {
        log_restore_failure(e);
    }
    LOG_ERROR_AS(
        "_recover_interrupted_writes",
        format_message(
            "The renditions an earlier run was writing in place could not all be put back. The "
            "backup is kept in {}: copy its contents into {} to restore them by hand.",
            ctx.backup_folder, ctx.signatures_folder));
    return false;
}

}  // namespace brimlox
