#include <aclapi.h>

#include <cstring>
#include <memory>
#include <string>

#include "errors.hpp"
#include "file_contents.hpp"
#include "replacement.hpp"
#include "windows_support.hpp"

namespace brimlox::platform {

using ScopedHandle = win32::ScopedFileHandle;

namespace {

[[noreturn]] void fail_write(const std::string& path, DWORD error) {
    win32::fail_system(error, "Cannot write {}: {}", path);
}

// How long a rename that another program blocks is tried again: Outlook, indexers and
// scanners hold a file for moments; one that holds it longer gets the write in place.
constexpr int kRenameTries = 40;
constexpr DWORD kRenamePauseMs = 50;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Returns 0 or the error of the write that failed.
DWORD write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return GetLastError();
        bytes.remove_prefix(written);
    }
    return 0;
}

// A symbolic link is written through: the file it finally names is replaced.
std::wstring resolve_links(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    ScopedHandle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return path;
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(h.get(), target.data(), static_cast<DWORD>(target.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return path;
        if (n < target.size()) {
            target.resize(n);
            return target;
        }
        target.resize(n + 1);
    }
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
            static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                info.ftLastWriteTime.dwLowDateTime)};
}

// The identity of the open file; 0 or the error in `error`.
FileIdentity identity_of_handle(HANDLE h, DWORD& error) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        error = GetLastError();
        return {};
    }
    error = 0;
    return identity_of(info);
}

// A file system may stamp the last write when the handle that wrote is closed: the file's
// identity as it stands after the close, where it is still the file written.
FileIdentity settled(const std::wstring& target, const FileIdentity& written) {
    ScopedHandle h(CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = h.valid() ? 0 : GetLastError();
    const FileIdentity now = error == 0 ? identity_of_handle(h.get(), error) : FileIdentity{};
    if (error == 0 && now.volume == written.volume && now.file == written.file) return now;
    return written;
}

// The fallback loses the all-or-nothing promise, so it is reported: whoever reads the log
// after a crash must be able to tell which file it was and why. A read-only file stays read-only.
FileIdentity write_in_place(const std::wstring& target, const std::string& path,
                            std::string_view bytes, const std::string& reason,
                            const InPlaceWrites& writes) {
    if (writes.before) writes.before(path, reason, bytes);
    FileIdentity written;
    {
        const win32::ReadOnlyLifted writable(target);
        if (writable.error() != 0) fail_write(path, writable.error());
        ScopedHandle h(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) fail_write(path, GetLastError());
        // Cut first: a write cut short leaves a short file, never the new bytes on the old tail.
        if (!SetEndOfFile(h.get())) fail_write(path, GetLastError());
        if (const DWORD e = write_all(h.get(), bytes)) fail_write(path, e);
        if (!SetEndOfFile(h.get()) || !FlushFileBuffers(h.get())) fail_write(path, GetLastError());
        DWORD error = 0;
        written = identity_of_handle(h.get(), error);
        if (error != 0) fail_write(path, error);
        if (!h.close()) fail_write(path, GetLastError());
    }
    if (writes.done) writes.done(path, reason);
    return settled(target, written);
}

bool read_only(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// What the replacement must carry over from the file it replaces.
struct Identity {
    BY_HANDLE_FILE_INFORMATION info{};
    win32::ScopedLocalMemory<PSECURITY_DESCRIPTOR> security;
    PACL dacl = nullptr;
    bool dacl_protected = false;
    bool dacl_own = false;  // holds an entry of its own, not only inherited ones
};

void read_dacl(HANDLE h, Identity& id) {
    if (GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &id.dacl,
                        nullptr, id.security.out()) != ERROR_SUCCESS) {
        id.dacl = nullptr;
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(id.security.get(), &control, &revision))
        id.dacl_protected = (control & SE_DACL_PROTECTED) != 0;
    if (id.dacl == nullptr) return;
    for (DWORD i = 0; i < id.dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(id.dacl, i, &ace) &&
            !(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE)) {
            id.dacl_own = true;
        }
    }
}

// A new, empty file beside `target`, or an invalid handle when the folder lets none be
// made. The name is fixed per rendition (runs take turns under the run lock), so a write
// cut short by a crash leaves at most one file behind, and the next write removes it.
HANDLE create_temp_beside(const std::wstring& target, std::wstring& temp_path) {
    temp_path = win32::widen(temporary_path_for(win32::narrow(target)));
    // One a killed run left may be read-only (it is marked so before its rename).
    SetFileAttributesW(temp_path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(temp_path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        return INVALID_HANDLE_VALUE;
    }
    // DELETE: the file is renamed through this handle, which then flushes the new name.
    return CreateFileW(temp_path.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The attributes a program may set; any write also marks the file for archiving.
DWORD carried_attributes(DWORD old) {
    constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_READONLY;
    return (old & kSettable) | FILE_ATTRIBUTE_ARCHIVE;
}

}  // namespace

std::string read_file_bytes(const std::string& file_path) {
    return read_file_identified(file_path).bytes;
}

std::optional<FileIdentity> file_identity(const std::string& file_path) {
    ScopedHandle h(CreateFileW(win32::widen(file_path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        fail("Cannot read {}: {}", file_path, win32::error_text(error));
    }
    DWORD error = 0;
    const FileIdentity identity = identity_of_handle(h.get(), error);
    if (error != 0) fail("Cannot read {}: {}", file_path, win32::error_text(error));
    return identity;
}

FileRead read_file_identified(const std::string& file_path) {
    ScopedHandle h(CreateFileW(win32::widen(file_path).c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) fail("Cannot read {}: {}", file_path, win32::error_text(GetLastError()));
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr))
            fail("Cannot read {}: {}", file_path, win32::error_text(GetLastError()));
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    DWORD error = 0;
    FileIdentity identity = identity_of_handle(h.get(), error);
    if (error != 0) fail("Cannot read {}: {}", file_path, win32::error_text(error));
    return {std::move(bytes), identity};
}

namespace {

// One file of a batch on its way: its new bytes in a temporary file beside it, or, where
// a rename cannot serve, a write in place planned for the commit. A temporary file not
// renamed by then is removed when this goes.
class Pending final : public detail::Replacement {
  public:
    // The bytes are kept until the commit: a rename another program blocks falls back to
    // writing them in place.
    Pending(std::string path, std::string bytes, unsigned own_links,
            std::optional<FileIdentity> expected)
        : Replacement(std::move(path), std::move(bytes), own_links, expected),
          target_(resolve_links(win32::widen(path_))) {}
    ~Pending() override { drop_temp(); }

    // Writes the temporary file; the system writes it out while the others are written.
    void prepare() override {
        // The same refusal the in-place write would meet, before anything is made.
        {
            ScopedHandle probe(CreateFileW(target_.c_str(), GENERIC_WRITE | READ_CONTROL, kShareAll,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD refused = probe.valid() ? 0 : GetLastError();
            if (refused == ERROR_ACCESS_DENIED && read_only(target_)) {
                // A read-only file is replaced all the same, and stays read-only: the
                // attribute is lifted for the rename (a refusal to lift it fails the commit).
                probe = ScopedHandle(
                    CreateFileW(target_.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                refused = probe.valid() ? 0 : GetLastError();
            }
            if (refused != 0) {
                if (refused != ERROR_FILE_NOT_FOUND) fail_write(path_, refused);
                exists_ = false;
            } else {
                if (!GetFileInformationByHandle(probe.get(), &old_.info))
                    fail_write(path_, GetLastError());
                read_dacl(probe.get(), old_);
            }
        }
        // A rename would part the file from its other names.
        if (exists_ && old_.info.nNumberOfLinks > 1 + own_links_) {
            return plan_in_place(
                "it has more than one name (hard links), and a new file would part them");
        }
        temp_ = ScopedHandle(create_temp_beside(target_, temp_path_));
        if (!temp_.valid()) {
            const DWORD error = GetLastError();
            temp_path_.clear();
            // Only a folder in which files may be changed but none made gives way to a
            // write in place; a full disk or an I/O error would meet that write too.
            if (error != ERROR_ACCESS_DENIED) fail_write(path_, error);
            return plan_in_place("its folder lets no temporary file be made (" +
                                 win32::error_text(error) + ")");
        }
        if (exists_ && (old_.dacl_own || old_.dacl_protected)) {
            const SECURITY_INFORMATION which =
                DACL_SECURITY_INFORMATION |
                (old_.dacl_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
            if (SetSecurityInfo(temp_.get(), SE_FILE_OBJECT, which, nullptr, nullptr, old_.dacl,
                                nullptr) != ERROR_SUCCESS) {
                drop_temp();
                return plan_in_place("its access list cannot be given to a new file");
            }
        }
        if (const DWORD error = write_all(temp_.get(), bytes_)) fail_temp(error);
    }

    // Waits until the temporary file's data is on the disk, and gives it the old creation
    // time and attributes. The handle stays open: the rename goes through it.
    void wait() override {
        if (in_place_) return;
        DWORD error = 0;
        if (!FlushFileBuffers(temp_.get())) error = GetLastError();
        if (error == 0 && exists_) {
            FILE_BASIC_INFO basic{};
            basic.CreationTime.LowPart = old_.info.ftCreationTime.dwLowDateTime;
            basic.CreationTime.HighPart =
                static_cast<LONG>(old_.info.ftCreationTime.dwHighDateTime);
            basic.FileAttributes = carried_attributes(old_.info.dwFileAttributes);
            if (!SetFileInformationByHandle(temp_.get(), FileBasicInfo, &basic, sizeof basic))
                error = GetLastError();
        }
        if (error != 0) fail_temp(error);
    }

    // Puts the new file in place: the rename, or the write in place; first, the target
    // must still be the file that was read. The rename is made durable by flushing the
    // renamed file, whose name NTFS commits with it.
    FileIdentity commit(const InPlaceWrites& writes) override {
        check_unchanged(win32::narrow(target_));
        if (in_place_) return write_in_place(target_, path_, bytes_, reason_, writes);
        DWORD error = 0;
        for (int attempt = 0; attempt < kRenameTries; ++attempt) {
            if (attempt > 0) Sleep(kRenamePauseMs);
            // The new file is read-only already where the old one was; the old one lets
            // itself be replaced only without the attribute, which is lifted for each
            // attempt alone, so that a run killed while it waits leaves it read-only.
            win32::ReadOnlyLifted replaceable(target_);
            if (replaceable.error() != 0) fail_temp(replaceable.error());
            error = rename_temp();
            if (error == 0) replaceable.release();
            // Another program holding the file open without sharing its deletion blocks
            // the rename, mostly for a moment.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
        }
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
            drop_temp();
            // Some seconds went by: the file may have been saved meanwhile.
            check_unchanged(win32::narrow(target_));
            return write_in_place(target_, path_, bytes_,
                                  "another program holds it open without sharing its deletion",
                                  writes);
        }
        if (error == 0 && !FlushFileBuffers(temp_.get())) error = GetLastError();
        FileIdentity written;
        if (error == 0) written = identity_of_handle(temp_.get(), error);
        if (error != 0) {
            if (temp_path_.empty()) fail_write(path_, error);  // renamed, not flushed
            fail_temp(error);
        }
        temp_.close();
        return settled(target_, written);
    }

  private:
    // Renames the temporary file over the target through its handle; 0 or the error.
    DWORD rename_temp() {
        const std::size_t name_bytes = target_.size() * sizeof(wchar_t);
        std::string buffer(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(name_bytes);
        std::memcpy(info->FileName, target_.c_str(), name_bytes);
        if (!SetFileInformationByHandle(temp_.get(), FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())))
            return GetLastError();
        temp_path_.clear();
        return 0;
    }

    void drop_temp() {
        temp_.close();
        if (temp_path_.empty()) return;
        SetFileAttributesW(temp_path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp_path_.c_str());
        temp_path_.clear();
    }
    [[noreturn]] void fail_temp(DWORD error) {
        drop_temp();
        fail_write(path_, error);
    }

    std::wstring target_;
    std::wstring temp_path_;
    ScopedHandle temp_{INVALID_HANDLE_VALUE};
    Identity old_;
    bool exists_ = true;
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
    const std::wstring path = win32::widen(file_path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return OpenFailure{true, {}};
        return OpenFailure{false, win32::error_text(error)};
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OpenFailure{true, {}};
    ScopedHandle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return OpenFailure{false, win32::error_text(GetLastError())};
    return std::nullopt;
}

}  // namespace brimlox::platform
