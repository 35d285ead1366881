// Small pieces the POSIX sources share: a descriptor that closes itself, and a write
// that finishes or says why not.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "errors.hpp"

namespace brimlox::platform::posix {

// Closes the descriptor when it goes, unless released.
class ScopedFd {
  public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other) {
            close_now();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports the error close gives, if any.
    int close_now() {
        if (fd_ < 0) return 0;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Writes all of `bytes`; returns 0, or the errno of the write that failed.
inline int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A full disk, a quota, or no descriptor left: the same work may succeed when less is
// asked at once.
inline bool is_resource_error(int error) {
    return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
}

// The failure of a system call as a Failure (a ResourceFailure for the errors above),
// with `text`'s placeholders filled and the system's message last.
template <typename... Args>
[[noreturn]] void fail_system(int error, std::string_view text, const Args&... args) {
    const std::string message = format_message(text, args..., std::strerror(error));
    if (is_resource_error(error)) throw ResourceFailure(message);
    throw Failure(message);
}

// Flushes a file's data and what is needed to read it back; returns 0 or the errno.
inline int sync_data(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace brimlox::platform::posix
