// The plain POSIX file steps the baselines are made of, so that each baseline is only the
// order and the choice of those steps. A baseline has nothing to recover from: any failure
// ends it with a message and exit code 1, which the benchmark drivers check for.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace baseline {

[[noreturn]] inline void die(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "baseline: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
    std::exit(1);
}

inline std::string read_all(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open", path);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) die("cannot read", path);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

inline void write_all(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) die("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

// The kernel copies the data, as cp does; with keep_times the times are kept, as cp -a does.
inline void copy_file(const std::string& from, const std::string& to, bool keep_times) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) die("cannot open", from);
    struct stat st {};
    if (::fstat(in, &st) != 0) die("cannot stat", from);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) die("cannot create", to);
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t n =
            ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0) die("cannot copy to", to);
        left -= n;
    }
    if (keep_times) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(out);
    ::close(in);
}

inline void copy_tree(const std::string& from, const std::string& to, bool keep_times) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) die("cannot stat", from);
    if (::mkdir(to.c_str(), st.st_mode & 0777) != 0) die("cannot create", to);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            copy_tree(from + "/" + name, to + "/" + name, keep_times);
        } else {
            copy_file(from + "/" + name, to + "/" + name, keep_times);
        }
    }
    if (keep_times) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    }
}

// The rendition's bytes again through a temporary file beside it and a rename over it; with
// flush, the temporary file is on the disk before the rename.
inline void rewrite(const std::string& folder, const std::string& name, bool flush) {
    const std::string path = folder + "/" + name;
    const std::string temp = folder + "/~" + name + ".tmp";
    const std::string bytes = read_all(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create", temp);
    write_all(fd, bytes, temp);
    if (flush && ::fdatasync(fd) != 0) die("cannot flush", temp);
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) die("cannot rename", temp);
}

}  // namespace baseline
