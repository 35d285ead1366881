#include <thread>

#include "../../errors.hpp"
#include "../run_lock.hpp"
#include "windows_support.hpp"

namespace brimlox::platform {

namespace {

// Held for as long as the file stays open without sharing.
class ExclusiveFileLock : public RunLock {
  public:
    explicit ExclusiveFileLock(HANDLE handle) : handle_(handle) {}

  private:
    win32::ScopedHandle handle_;
};

}  // namespace

std::unique_ptr<RunLock> acquire_run_lock(const std::string& path, std::chrono::milliseconds wait) {
    const std::wstring wide = win32::widen(path);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return std::make_unique<ExclusiveFileLock>(handle);
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            fail("Cannot open the lock file {}: {}", path, win32::error_text(error));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            fail("Another run holds the lock {}; gave up waiting after {} seconds", path,
                 std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace brimlox::platform
