// One run at a time per user: a lock file in the temporary folder, held for the
// whole run and released by the system when the process ends, however it ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "errors.hpp"

namespace brimlox::platform {

class RunLock {
  public:
    virtual ~RunLock() = default;
};

// Another process held the lock for the whole wait.
class LockHeld : public Failure {
  public:
    using Failure::Failure;
};

// Waits up to `wait` for the lock on `path`, calling `waiting` once when it starts to
// wait; LockHeld naming the lock when another process still holds it then. A lock file that
// cannot be opened for another reason (a folder at the path, a read-only file, access
// denied) fails at once: waiting would not change it. POSIX: flock, and never through a
// symbolic link. Windows: the file opened without sharing.
std::unique_ptr<RunLock> acquire_run_lock(const std::string& path, std::chrono::milliseconds wait,
                                          const std::function<void()>& waiting);

// One attempt, each system's own: the lock, or nullptr when another process holds it; a
// Failure "Cannot open the lock file {path}: {reason}" for any other reason.
std::unique_ptr<RunLock> try_run_lock(const std::string& path);

}  // namespace brimlox::platform
