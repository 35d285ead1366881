// The run's context as a run starts: the signature folder chosen by the signature store's
// rules, the backup folder beside the logs.
#pragma once

#include <memory>
#include <string>

#include "file_system.hpp"
#include "registry.hpp"
#include "run_context.hpp"

namespace brimlox {

// The context of this process: the system's temporary folder, APPDATA, the user's
// registry and file system. A Failure when APPDATA is not set or the temporary
// directory is unusable.
RunContext make_run_context();

// A context over the given folders and registry (nullptr: an empty one is not assumed;
// the registry counts as unreadable with `registry_failure`).
RunContext make_run_context(const std::string& temp_folder, const std::string& appdata,
                            std::shared_ptr<const registry::Key> current_user,
                            platform::FileSystem& files = platform::real_file_system(),
                            std::string registry_failure = "The registry cannot be read");

}  // namespace brimlox
