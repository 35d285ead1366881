// The file work a run must do to keep every rendition whole across a power loss, without
// any of its parsing: copy the signature folder to a backup folder, then rewrite every
// rendition (.txt, .htm, .rtf) the way the tool must rewrite it: its bytes to a temporary
// file beside it, that file flushed to the disk, then renamed over the rendition; the
// folder is flushed once at the end. The rewrite writes the same bytes back, so the folder
// is unchanged and the baseline can run again on it.
//
//   durable_rewrite_baseline SIGNATURE_FOLDER BACKUP_FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "durable_rewrite_baseline: %s %s: %s\n", what.c_str(), path.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

std::string read_all(const std::string& path) {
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

void write_all(int fd, const std::string& bytes, const std::string& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) die("cannot write", path);
        done += static_cast<std::size_t>(n);
    }
}

// As cp -a copies: the kernel copies the data, times are kept.
void copy_file(const std::string& from, const std::string& to) {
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
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::close(out);
    ::close(in);
}

void copy_tree(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) die("cannot stat", from);
    if (::mkdir(to.c_str(), st.st_mode & 0777) != 0) die("cannot create", to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            copy_tree(from + "/" + name, to + "/" + name);
        } else {
            copy_file(from + "/" + name, to + "/" + name);
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

void rewrite_durably(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    const std::string temp = folder + "/~" + name + ".tmp";
    const std::string bytes = read_all(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create", temp);
    write_all(fd, bytes, temp);
    if (::fdatasync(fd) != 0) die("cannot flush", temp);
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) die("cannot rename", temp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: durable_rewrite_baseline SIGNATURE_FOLDER BACKUP_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    copy_tree(folder, argv[2]);
    std::vector<std::string> renditions;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".txt" || ext == ".htm" || ext == ".rtf"))
            renditions.push_back(entry.path().filename().string());
    }
    std::sort(renditions.begin(), renditions.end());
    for (const std::string& name : renditions) rewrite_durably(folder, name);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) die("cannot flush", folder);
    ::close(dir);
    return 0;
}
