#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "errors.hpp"
#include "posix_support.hpp"
#include "run_lock.hpp"

namespace brimlox::platform {

namespace {

// Held for as long as the descriptor stays open.
class FlockLock : public RunLock {
  public:
    explicit FlockLock(posix::ScopedFd fd) : fd_(std::move(fd)) {}

  private:
    posix::ScopedFd fd_;
};

}  // namespace

std::unique_ptr<RunLock> try_run_lock(const std::string& path) {
    // Made only where it is not there yet: a run that finds it changes nothing in its folder.
    posix::ScopedFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT)
        fd = posix::ScopedFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail("Cannot open the lock file {}: {}", path, std::strerror(errno));
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        if (errno != EINTR) fail("Cannot lock {}: {}", path, std::strerror(errno));
    }
    return std::make_unique<FlockLock>(std::move(fd));
}

}  // namespace brimlox::platform
