// The waiting is the same on every system; only the attempt differs (posix/, win32/).
#include "run_lock.hpp"

#include <thread>

#include "errors.hpp"

namespace brimlox::platform {

std::unique_ptr<RunLock> acquire_run_lock(const std::string& path, std::chrono::milliseconds wait,
                                          const std::function<void()>& waiting) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    for (;;) {
        if (auto lock = try_run_lock(path)) return lock;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw LockHeld(format_message(
                "Another run holds the lock {}; gave up waiting after {} seconds", path,
                std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
        }
        if (!told) {
            waiting();
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace brimlox::platform
