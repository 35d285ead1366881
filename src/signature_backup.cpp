// A signature's backup in the temporary directory: made before the run changes the
// signature, deleted when it is finished, put back when the update fails.
#include <algorithm>

#include "common.hpp"
#include "errors.hpp"
#include "logger.hpp"
#include "platform/file_system.hpp"
#include "signature_store.hpp"

namespace brimlox {

namespace {

using platform::EntryType;

void log_restore_failure(const std::exception& e) {
    LOG_ERROR(format_message("Failed to restore backed up Signature. With error: {}", e.what()));
}

// A backed-up file put back whole or not at all, with its times; one that is already
// equal is left alone.
void restore_file(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    const std::string bytes = fs.read_file(from);
    if (fs.entry_type(to) == EntryType::file && fs.read_file(to) == bytes) return;
    fs.replace_file(to, bytes);
    fs.copy_times(from, to);
}

bool restore_folder(platform::FileSystem& fs, const std::string& from, const std::string& to);

// One backed-up entry, a file or a folder, put back; a failure is logged and the caller
// goes on with the next entry. False when something of it could not be put back.
bool restore_entry(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    try {
        if (fs.entry_type(from) == EntryType::directory) return restore_folder(fs, from, to);
        restore_file(fs, from, to);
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
bool restore_folder(platform::FileSystem& fs, const std::string& from, const std::string& to) {
    const EntryType there = fs.entry_type(to);
    if (there != EntryType::directory) {
        if (there != EntryType::missing) fs.remove_tree(to);
        fs.copy_tree(from, to);
        return true;
    }
    bool complete = true;
    const std::vector<std::string> wanted = fs.list_folder(from);
    for (const std::string& name : fs.list_folder(to)) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
        try {
            fs.remove_tree(join_path(to, name));
        } catch (const std::exception& e) {
            log_restore_failure(e);
            complete = false;
        }
    }
    for (const std::string& name : wanted) {
        complete = restore_entry(fs, join_path(from, name), join_path(to, name)) && complete;
    }
    fs.copy_times(from, to);
    return complete;
}

}  // namespace

bool _backup_signature(const RunContext& ctx, const std::string& signature_name,
                       std::vector<std::string>* beside, bool* name_taken,
                       const std::string* htm) noexcept {
    platform::FileSystem& fs = ctx.fs();
    if (name_taken != nullptr) *name_taken = false;
    const bool beside_others = beside != nullptr && !beside->empty();
    std::vector<std::string> made;  // what this backup put into the folder
    // Beside others, a name one of them has (two .htm naming one support folder) is never
    // copied over, and never removed with this one's.
    const auto claim = [&](const std::string& name) {
        if (beside_others && std::find(beside->begin(), beside->end(), name) != beside->end())
            return false;
        made.push_back(name);
        return true;
    };
    try {
        if (!beside_others) {
            if (fs.entry_type(ctx.BACKUP_DIR) != EntryType::missing) {
                LOG_WARNING("Previous backup encountered. Will remove it now.");
                fs.remove_tree(ctx.BACKUP_DIR);
            }
            fs.make_private_folder(ctx.BACKUP_DIR);
        }
        bool own_names = true;
        for (const char* ext : EXTENSIONS) {
            own_names = claim(signature_name + ext);
            if (!own_names) break;
            fs.copy_file(_get_signature_path(ctx, ext, signature_name),
                         ctx.BACKUP_DIR + signature_name + ext);
        }
        if (own_names) {
            const std::string support = _get_support_folder_name(ctx, signature_name, htm);
            if (fs.entry_type(ctx.SIGNATURES_DIR + support) == EntryType::missing) {
                // Signatures made by scripts often have none; nothing is wrong with them.
                LOG_DEBUG(format_message(
                    "Signature '{}' has no support folder {}. Backed up without one.",
                    signature_name, ctx.SIGNATURES_DIR + support));
            } else if ((own_names = claim(support))) {
                fs.copy_tree(ctx.SIGNATURES_DIR + support, ctx.BACKUP_DIR + support);
            }
        }
        if (own_names) {
            if (beside != nullptr) beside->insert(beside->end(), made.begin(), made.end());
            return true;
        }
        // Not a failure: this one waits for a backup folder of its own.
        if (name_taken != nullptr) *name_taken = true;
    } catch (const std::exception& e) {
        LOG_ERROR(format_message("Failed to create backup of Signature '{}'. With error: {}",
                                 signature_name, e.what()));
    }
    // Half a backup, restored, would put back part of the signature over the rest: it goes.
    if (!beside_others) {
        _clear_backup(ctx);
        return false;
    }
    for (const std::string& name : made) {
        try {
            if (fs.entry_type(ctx.BACKUP_DIR + name) != EntryType::missing)
                fs.remove_tree(ctx.BACKUP_DIR + name);
        } catch (const std::exception& e) {
            LOG_ERROR(format_message("Failed to clear Signature backup directory. With error: {}",
                                     e.what()));
        }
    }
    return false;
}

bool _clear_backup(const RunContext& ctx) noexcept {
    try {
        if (ctx.fs().entry_type(ctx.BACKUP_DIR) != EntryType::missing) {
            ctx.fs().remove_tree(ctx.BACKUP_DIR);
        }
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(
            format_message("Failed to clear Signature backup directory. With error: {}", e.what()));
        return false;
    }
}

bool _restore_backup(const RunContext& ctx, const std::vector<std::string>* only) noexcept {
    platform::FileSystem& fs = ctx.fs();
    std::vector<std::string> names;
    try {
        const EntryType backup = fs.entry_type(ctx.BACKUP_DIR);
        if (backup == EntryType::missing) return true;
        if (backup == EntryType::symlink) {
            // Not ours: restoring from it would copy whatever it points to over the
            // user's signatures.
            LOG_WARNING(format_message(
                "The backup folder {} is a symbolic link. Removed it without restoring from it.",
                ctx.BACKUP_DIR));
            fs.remove_tree(ctx.BACKUP_DIR);
            return true;
        }
        names = fs.list_folder(ctx.BACKUP_DIR);
    } catch (const std::exception& e) {
        log_restore_failure(e);
        return false;
    }
    // Every entry is tried, so that one that cannot be written (held open, read-only, a
    // full disk) does not leave the entries after it with the new disclaimer.
    bool complete = true;
    for (const std::string& name : names) {
        if (only != nullptr && std::find(only->begin(), only->end(), name) == only->end())
            continue;
        complete = restore_entry(fs, ctx.BACKUP_DIR + name, ctx.SIGNATURES_DIR + name) && complete;
    }
    return complete;
}

}  // namespace brimlox
