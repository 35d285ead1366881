#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codepage.hpp"
#include "errors.hpp"
#include "platform.hpp"
#include "posix_support.hpp"
#include "unicode.hpp"

namespace brimlox::platform {

namespace {

// The shared /tmp lets other users plant links or folders under our names, so
// without TMPDIR we use a folder only this user can enter.
std::string private_temp_folder() {
    std::string dir = "/tmp/brimlox-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot create the temporary directory {}: {}", dir, std::strerror(errno));
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        fail("Cannot inspect the temporary directory {}: {}", dir, std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700) {
        fail("The temporary directory {} is not a folder of this user with mode 0700", dir);
    }
    return dir;
}

}  // namespace

std::string temp_folder() {
    if (const auto dir = get_env("TMPDIR"); dir && !dir->empty()) {
        std::string path = *dir;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        std::error_code ec;
        auto absolute = std::filesystem::absolute(path, ec);
        return ec ? path : absolute.string();
    }
    return private_temp_folder();
}

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    if (rc != 0) fail("Cannot set the environment variable {}: {}", name, std::strerror(errno));
}

int process_id() { return static_cast<int>(::getpid()); }

std::size_t files_open_at_once() noexcept {
    constexpr std::size_t kKeptOpen = 64;  // logs, the lock, a folder being read, and room
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::size_t{1} << 16;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    // What the process was started with counts against the limit too: a logon script may
    // hand on hundreds of descriptors.
    std::size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') ++open;
        }
        ::closedir(dir);
    }
    const std::size_t used = open + kKeptOpen;
    return soft > used ? soft - used : 0;
}

void prepare_memory_for_large_files() noexcept {
    // With glibc's sliding threshold each freed buffer would stay in the heap and the next
    // come on top of it; a fixed threshold maps each large buffer on its own.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void prefer_large_pages(const void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kLarge = std::size_t{4} << 20;
    if (data == nullptr || bytes < kLarge) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // From the start of the page that holds the buffer's first byte.
    const std::size_t into_page = reinterpret_cast<std::uintptr_t>(data) % page;
    char* const begin = const_cast<char*>(static_cast<const char*>(data)) - into_page;
    const std::size_t length = (into_page + bytes + page - 1) / page * page;
    // Advice only: a system that declines it leaves the buffer as it was.
    ::madvise(begin, length, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

std::string system_name() {
    struct utsname name {};
    if (::uname(&name) != 0) return "POSIX";
    return std::string(name.sysname) + " " + name.machine;
}

const char* path_separator() { return "/"; }
const char* text_line_end() { return "\n"; }

// Terminals here speak UTF-8, so text passes unchanged.
void write_stderr_line(std::string_view utf8) {
    std::string line(utf8);
    line += '\n';
    posix::write_all(STDERR_FILENO, line);
}

void write_stdout(std::string_view utf8) {
    std::fflush(stdout);
    posix::write_all(STDOUT_FILENO, utf8);
}

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_append(const std::filesystem::path& path, std::string& error) {
    posix::ScopedFd fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::FILE* file = fd.get() < 0 ? nullptr : ::fdopen(fd.get(), "ab");
    if (file == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    fd.release();  // the stream closes it now
    return file;
}

}  // namespace brimlox::platform

namespace brimlox::platform {

std::string expand_environment(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('%', i);
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        const std::string name(text.substr(open + 1, close - open - 1));
        const std::optional<std::string> value = name.empty() ? std::nullopt : get_env(name);
        // A name that is not set is copied as written, percent signs and all.
        out += value ? *value : std::string(text.substr(open, close - open + 1));
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

std::string from_windows_path(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace brimlox::platform
