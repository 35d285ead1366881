#include "errors.hpp"
#include "run_lock.hpp"
#include "windows_support.hpp"

namespace brimlox::platform {

namespace {

// Held for as long as the file stays open without sharing. The file is hidden: one stays in
// the signature folder, where Explorer need not show it.
class ExclusiveFileLock : public RunLock {
  public:
    explicit ExclusiveFileLock(win32::ScopedFileHandle handle) : handle_(std::move(handle)) {}

  private:
    win32::ScopedFileHandle handle_;
};

}  // namespace

std::unique_ptr<RunLock> try_run_lock(const std::string& path) {
    win32::ScopedFileHandle handle(CreateFileW(win32::widen(path).c_str(),
                                               GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (handle.valid()) return std::make_unique<ExclusiveFileLock>(std::move(handle));
    const DWORD error = GetLastError();
    // Only another open handle refuses the sharing; a read-only file or a folder at the
    // path is "access denied", which no waiting cures.
    if (error == ERROR_SHARING_VIOLATION) return nullptr;
    fail("Cannot open the lock file {}: {}", path, win32::error_text(error));
}

}  // namespace brimlox::platform
