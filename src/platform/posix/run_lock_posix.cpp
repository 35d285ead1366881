#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "../../errors.hpp"
#include "../run_lock.hpp"

namespace brimlox::platform {

namespace {

class FlockLock : public RunLock {
  public:
    explicit FlockLock(int fd) : fd_(fd) {}
    ~FlockLock() override { ::close(fd_); }
    FlockLock(const FlockLock&) = delete;
    FlockLock& operator=(const FlockLock&) = delete;

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<RunLock> acquire_run_lock(const std::string& path, std::chrono::milliseconds wait) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("Cannot open the lock file {}: {}", path, std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            ::close(fd);
            fail("Cannot lock {}: {}", path, std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            fail("Another run holds the lock {}; gave up waiting after {} seconds", path,
                 std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::make_unique<FlockLock>(fd);
}

}  // namespace brimlox::platform
