#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "errors.hpp"
#include "file_contents.hpp"
#include "platform.hpp"
#include "posix_support.hpp"
#include "replacement.hpp"

namespace brimlox::platform {

using posix::ScopedFd;
using posix::write_all;

namespace {

std::string system_message(int error) { return std::strerror(error); }

[[noreturn]] void fail_write(const std::string& path, int error) {
    posix::fail_system(error, "Cannot write {}: {}", path);
}

// The data and what is needed to read it back (size, blocks); not the times.
int sync_fd(int fd) { return posix::sync_data(fd); }

// A folder in which files may be changed but none made: only there does a rename give
// way to a write in place. Every other refusal (a full disk, a quota, no descriptor
// left, an I/O error) would meet the write in place too, or leave it half done.
bool creation_forbidden(int error) { return error == EACCES || error == EPERM; }

// A symbolic link is written through: the file it finally names is replaced.
std::string resolve_links(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const auto target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

// The fallback loses the all-or-nothing promise, so it is reported: whoever reads the log
// after a crash must be able to tell which file it was and why. A file its owner made read-only (no
// write bit for the owner) is given the owner's write bit for the write and its mode back
// after it.
FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileIdentity identity_of_fd(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail_write(path, errno);
    return identity_of(st);
}

FileIdentity write_in_place(const std::string& target, const std::string& path,
                            std::string_view bytes, const std::string& reason,
                            std::optional<mode_t> read_only_mode, const InPlaceWrites& writes) {
    if (writes.before) writes.before(path, reason, bytes);
    if (read_only_mode && ::chmod(target.c_str(), *read_only_mode | S_IWUSR) != 0)
        fail_write(path, errno);
    const auto fail_restoring = [&](int error) {
        if (read_only_mode) ::chmod(target.c_str(), *read_only_mode);
        fail_write(path, error);
    };
    ScopedFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) fail_restoring(errno);
    if (const int e = write_all(fd.get(), bytes)) fail_restoring(e);
    if (read_only_mode && ::fchmod(fd.get(), *read_only_mode) != 0) fail_restoring(errno);
    if (const int e = sync_fd(fd.get())) fail_write(path, e);
    const FileIdentity written = identity_of_fd(fd.get(), path);
    if (const int e = fd.close_now()) fail_write(path, e);
    if (writes.done) writes.done(path, reason);
    return written;
}

// A file its owner made read-only: no write bit for the owner, who is this user. It is
// replaced all the same and stays read-only; any other refusal to write stands.
bool read_only_by_owner(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0;
}

// A new, empty file beside `target` with the permissions `mode` (less the umask), or -1
// when the folder lets none be made. The name is fixed per rendition (runs take turns
// under the run lock), so a write cut short by a crash leaves at most one file behind,
// and the next write of the rendition removes it.
int create_temp_beside(const std::string& target, std::string& temp_path, mode_t mode) {
    temp_path = temporary_path_for(target);
    const auto create = [&] {
        return ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode);
    };
    const int fd = create();
    if (fd >= 0 || errno != EEXIST) return fd;
    // unlink removes a link itself, never what it points to.
    if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT) return -1;
    return create();
}

// The permissions a temporary file is made with: the old file's when it is this user's
// own (then nothing is left to set in the usual case), else the owner's alone until the
// owner and permissions are taken over; a new file gets what open(..., 0666) gives it.
mode_t mode_to_create(bool exists, const struct stat& old) {
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    if (!exists) return 0666;
    if (old.st_uid == user && old.st_gid == group) return old.st_mode & 0777;
    return 0600;
}

// The new file takes over what the old one had; false when it cannot.
bool take_over_identity(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    const bool other_owner = now.st_uid != old.st_uid || now.st_gid != old.st_gid;
    if (other_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    // After a change of owner, which may clear the set-id bits.
    if (other_owner || (now.st_mode & 07777) != (old.st_mode & 07777))
        return ::fchmod(fd, old.st_mode & 07777) == 0;
    return true;
}

}  // namespace

std::string read_file_bytes(const std::string& file_path) {
    return read_file_identified(file_path).bytes;
}

std::optional<FileIdentity> file_identity(const std::string& file_path) {
    struct stat st {};
    if (::stat(file_path.c_str(), &st) == 0) return identity_of(st);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    posix::fail_system(errno, "Cannot read {}: {}", file_path);
}

FileRead read_file_identified(const std::string& file_path) {
    ScopedFd fd(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) posix::fail_system(errno, "Cannot read {}: {}", file_path);
    struct stat st {};
    std::string bytes;
    if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        prefer_large_pages(bytes.data(), bytes.capacity());
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            posix::fail_system(errno, "Cannot read {}: {}", file_path);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // After the read: the file as it stood when its last byte was read.
    if (::fstat(fd.get(), &st) != 0) posix::fail_system(errno, "Cannot read {}: {}", file_path);
    return {std::move(bytes), identity_of(st)};
}

namespace {

// One file of a batch on its way: its new bytes in a temporary file beside it, or, where
// a rename cannot serve, a write in place planned for the commit. A temporary file not
// renamed by then is removed when this goes.
class Pending final : public detail::Replacement {
  public:
    Pending(std::string path, std::string bytes, unsigned own_links,
            std::optional<FileIdentity> expected)
        : Replacement(std::move(path), std::move(bytes), own_links, expected), target_(path_) {}
    ~Pending() override {
        if (temp_.get() >= 0 || !temp_path_.empty()) drop_temp();
    }

    // Writes the temporary file and starts its write-out, without waiting for it.
    void prepare() override {
        // The same refusal the in-place write would meet, before anything is made.
        struct stat old {};
        bool exists = true;
        {
            constexpr int kProbe = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
            ScopedFd probe(::open(target_.c_str(), kProbe | O_NOFOLLOW));
            if (probe.get() < 0 && errno == ELOOP) {
                // A symbolic link is written through: the file it finally names is replaced.
                target_ = resolve_links(path_);
                probe = ScopedFd(::open(target_.c_str(), kProbe));
            }
            if (probe.get() < 0 && errno == EACCES) {
                // Refused for want of a write bit its owner, this user, took away.
                const int refused = errno;
                if (::stat(target_.c_str(), &old) != 0 || !read_only_by_owner(old))
                    fail_write(path_, refused);
                read_only_mode_ = old.st_mode & 07777;
            } else if (probe.get() < 0) {
                if (errno != ENOENT) fail_write(path_, errno);
                exists = false;
            } else if (::fstat(probe.get(), &old) != 0) {
                fail_write(path_, errno);
            }
        }
        // A rename would part the file from its other names.
        if (exists && !S_ISREG(old.st_mode)) return plan_in_place("it is not a regular file");
        if (exists && old.st_nlink > 1 + own_links_) {
            return plan_in_place(
                "it has more than one name (hard links), and a new file would part them");
        }
        temp_ = ScopedFd(create_temp_beside(target_, temp_path_, mode_to_create(exists, old)));
        if (temp_.get() < 0) {
            const int error = errno;
            temp_path_.clear();
            if (!creation_forbidden(error)) fail_write(path_, error);
            return plan_in_place("its folder lets no temporary file be made (" +
                                 system_message(error) + ")");
        }
        if (exists && !take_over_identity(temp_.get(), old)) {
            drop_temp();
            return plan_in_place("its owner or permissions cannot be given to a new file");
        }
        if (const int error = write_all(temp_.get(), bytes_)) fail_temp(error);
        // Only starts the write-out: the disk works while the next files are worked out.
        ::sync_file_range(temp_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        std::string().swap(bytes_);  // the rename needs them no more
    }

    // Waits until the temporary file's data is on the disk.
    void wait() override {
        if (in_place_) return;
        int error = sync_fd(temp_.get());
        struct stat st {};
        if (error == 0 && ::fstat(temp_.get(), &st) != 0) error = errno;
        if (error == 0) error = temp_.close_now();
        if (error != 0) fail_temp(error);
        // What the rename puts in place: a rename changes none of it.
        written_ = identity_of(st);
    }

    // Puts the new file in place: the rename, or the planned write in place.
    // The target must still be the file that was read, right before it is replaced.
    FileIdentity commit(const InPlaceWrites& writes) override {
        check_unchanged(target_);
        if (in_place_)
            return write_in_place(target_, path_, bytes_, reason_, read_only_mode_, writes);
        if (::rename(temp_path_.c_str(), target_.c_str()) != 0) fail_temp(errno);
        temp_path_.clear();
        return written_;
    }

  private:
    void drop_temp() {
        temp_.close_now();
        if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
    [[noreturn]] void fail_temp(int error) {
        drop_temp();
        fail_write(path_, error);
    }

    std::string target_;
    std::string temp_path_;
    ScopedFd temp_{-1};
    FileIdentity written_;  // the temporary file, once on the disk
    // The mode of a file its owner made read-only, which only a rename or a write bit
    // lent for the moment can replace.
    std::optional<mode_t> read_only_mode_;
};

}  // namespace

namespace detail {

std::unique_ptr<Replacement> make_replacement(std::string path, std::string bytes,
                                              unsigned own_links,
                                              std::optional<FileIdentity> expected) {
    return std::make_unique<Pending>(std::move(path), std::move(bytes), own_links, expected);
}

}  // namespace detail

}  // namespace brimlox::platform

namespace brimlox::platform {

std::optional<OpenFailure> check_readable(const std::string& file_path) {
    struct stat st {};
    if (::stat(file_path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return OpenFailure{true, {}};
        return OpenFailure{false, system_message(errno)};
    }
    if (!S_ISREG(st.st_mode)) return OpenFailure{true, {}};
    ScopedFd fd(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return OpenFailure{false, system_message(errno)};
    return std::nullopt;
}

}  // namespace brimlox::platform
