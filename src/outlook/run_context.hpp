// What a run works on, made once at start-up (make_run_context.hpp, the run's): its
// folders, the registry and the file system. The run and the signature store take it as
// a value instead of globals, so a test makes its own (scratch folders, a registry
// fixture, a file system that fails).
#pragma once

#include <memory>
#include <string>

#include "file_system.hpp"
#include "registry.hpp"

namespace brimlox {

// How the signature folder was chosen (see resolve_signature_folder).
struct SignatureFolderChoice {
    std::string folder;   // ends with a separator
    std::string source;   // the key and value it was read from, or "default"
    std::string warning;  // a value that was there but could not be used; else empty
};

struct RunContext {
    // The user's temporary folder, without a trailing separator: logs, lock, backup.
    std::string temp_folder;
    // The signature folder Outlook uses; ends with a separator.
    std::string signatures_folder;
    // temp_folder followed by the backup folder's name; ends with a separator.
    std::string backup_folder;
    SignatureFolderChoice signature_folder_choice;
    // HKEY_CURRENT_USER as read at start-up; nullptr when it could not be read, and then
    // every use fails with `registry_failure`, where discovery first needs it.
    std::shared_ptr<const registry::Key> registry;
    std::string registry_failure;
    platform::FileSystem* files = &platform::real_file_system();

    const registry::Key& current_user() const;
    platform::FileSystem& fs() const { return *files; }
};

}  // namespace brimlox
