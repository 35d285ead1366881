#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "errors.hpp"
#include "file_tree.hpp"
#include "posix_support.hpp"

namespace brimlox::platform {

using Fd = posix::ScopedFd;
using posix::write_all;

namespace {

std::string without_trailing_slash(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

[[noreturn]] void fail_errno(std::string_view action, const std::string& path, int error) {
    posix::fail_system(error, "Cannot {} {}: {}", action, path);
}

[[noreturn]] void fail_copy(std::string_view what, const std::string& from, const std::string& to,
                            int error) {
    posix::fail_system(error, "Cannot copy the {} {} to {}: {}", what, from, to);
}

}  // namespace

EntryType entry_type(const std::string& path) {
    const std::string p = without_trailing_slash(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EntryType::Missing;
        fail_errno("inspect", p, errno);
    }
    if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISREG(st.st_mode)) return EntryType::File;
    return EntryType::Other;
}

std::vector<std::string> list_folder_entries(const std::string& path) {
    const std::string p = without_trailing_slash(path);
    DIR* dir = ::opendir(p.c_str());
    if (dir == nullptr) fail_errno("list the folder", p, errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) fail_errno("list the folder", p, error);
    return names;
}

void create_private_folder(const std::string& path) {
    const std::string p = without_trailing_slash(path);
    if (::mkdir(p.c_str(), 0700) != 0) fail_errno("create the folder", p, errno);
}

namespace {

// The kernel copies the data where it can, as cp does, without passing it through this
// process; a file system or kernel that cannot gets the plain read and write loop. The
// copy is of the file as its size was when it was opened: once that much is copied, no
// call is spent on finding its end.
int copy_contents(int in, int out, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        bool first = true;
        off_t copied = 0;
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n == 0) return 0;
            if (n > 0) {
                first = false;
                copied += n;
                if (copied >= st.st_size) return 0;
                continue;
            }
            if (errno == EINTR) continue;
            const bool unsupported = errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                                     errno == EOPNOTSUPP || errno == EBADF;
            if (!first || !unsupported) return errno;
            break;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        if (const int error = write_all(out, chunk)) return error;
    }
}

}  // namespace

void copy_file_keeping_times(const std::string& from, const std::string& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail_copy("file", from, to, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail_copy("file", from, to, errno);
    if (S_ISDIR(st.st_mode)) fail_copy("file", from, to, EISDIR);
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777));
    if (out.get() < 0) fail_copy("file", from, to, errno);
    if (const int error = copy_contents(in.get(), out.get(), st))
        fail_copy("file", from, to, error);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) fail_copy("file", from, to, errno);
    if (const int error = out.close_now()) fail_copy("file", from, to, error);
}

namespace {

// The folder `target` made for a copy of the folder `source`, whose status it returns.
// Links inside the signature folder are followed: the copy holds what they show.
struct stat make_folder_for(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) fail_copy("folder", source, target, errno);
    if (!S_ISDIR(st.st_mode)) fail_copy("folder", source, target, ENOTDIR);
    if (::mkdir(target.c_str(), (st.st_mode & 0777) | 0700) != 0)
        fail_copy("folder", source, target, errno);
    return st;
}

// The copied folder given the times of the original (`st`), once its entries are made.
void give_folder_times(const std::string& source, const std::string& target,
                       const struct stat& st) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0)
        fail_copy("folder", source, target, errno);
}

}  // namespace

void copy_tree_keeping_times(const std::string& from, const std::string& to) {
    const std::string source = without_trailing_slash(from);
    const std::string target = without_trailing_slash(to);
    const struct stat st = make_folder_for(source, target);
    for (const std::string& name : list_folder_entries(source)) {
        const std::string child_from = source + "/" + name;
        const std::string child_to = target + "/" + name;
        struct stat child {};
        if (::stat(child_from.c_str(), &child) != 0) fail_copy("file", child_from, child_to, errno);
        if (S_ISDIR(child.st_mode)) {
            copy_tree_keeping_times(child_from, child_to);
        } else {
            copy_file_keeping_times(child_from, child_to);
        }
    }
    give_folder_times(source, target, st);
}

void copy_file_times(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) fail_copy("times of", from, to, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) fail_copy("times of", from, to, errno);
}

namespace {

// The errors of link() that say this file system or this file takes no further name
// here, as opposed to a failure of the system.
bool link_refused(int error) {
    return error == EXDEV || error == EPERM || error == EMLINK || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

void sync_folder(const std::string& path) {
    Fd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) fail_errno("flush the folder", path, errno);
    // A file system that cannot flush a folder (EINVAL) keeps its names without being
    // asked, or never: nothing more can be done about it from here.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) fail_errno("flush the folder", path, errno);
}

}  // namespace

bool link_file(const std::string& from, const std::string& to) {
    // Opened as the copy would open it: a backup that could not be read back is none.
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0 && errno == ELOOP) return false;
    if (in.get() < 0) fail_copy("file", from, to, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail_copy("file", from, to, errno);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (link_refused(errno)) return false;
    fail_copy("file", from, to, errno);
}

bool link_tree(const std::string& from, const std::string& to) {
    const std::string source = without_trailing_slash(from);
    const std::string target = without_trailing_slash(to);
    const struct stat st = make_folder_for(source, target);
    bool linked = true;
    try {
        for (const std::string& name : list_folder_entries(source)) {
            const std::string child_from = source + "/" + name;
            const std::string child_to = target + "/" + name;
            struct stat child {};
            if (::stat(child_from.c_str(), &child) != 0)
                fail_copy("file", child_from, child_to, errno);
            if (S_ISDIR(child.st_mode)) {
                linked = link_tree(child_from, child_to);
            } else if (::link(child_from.c_str(), child_to.c_str()) != 0) {
                if (!link_refused(errno)) fail_copy("file", child_from, child_to, errno);
                linked = false;
            }
            if (!linked) break;
        }
        if (linked) give_folder_times(source, target, st);
    } catch (...) {
        remove_tree(target);
        throw;
    }
    if (!linked) remove_tree(target);
    return linked;
}

void flush_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail_errno("flush", path, errno);
    if (const int error = posix::sync_data(fd.get())) fail_errno("flush", path, error);
}

void flush_folder(const std::string& folder_path) {
    sync_folder(without_trailing_slash(folder_path));
}

void remove_tree(const std::string& path) {
    const std::string p = without_trailing_slash(path);
    std::error_code ec;
    // remove_all removes a symbolic link itself and never descends through one.
    std::filesystem::remove_all(p, ec);
    if (ec) fail("Cannot delete {}: {}", p, ec.message());
}

}  // namespace brimlox::platform
