// One run at a time per user: a lock file in the temporary directory, held for the
// whole run and released by the system when the process ends, however it ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace brimlox::platform {

class RunLock {
  public:
    virtual ~RunLock() = default;
};

// Waits up to `wait` for the lock on `path`; a Failure naming the lock when another
// process still holds it then, or when the file cannot be opened. POSIX: flock, and
// never through a symbolic link. Windows: the file opened without sharing.
std::unique_ptr<RunLock> acquire_run_lock(const std::string& path, std::chrono::milliseconds wait);

}  // namespace brimlox::platform
