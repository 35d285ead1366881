#include "errors.hpp"
#include "file_tree.hpp"
#include "windows_support.hpp"

namespace brimlox::platform {

using ScopedHandle = win32::ScopedFileHandle;

namespace {

std::wstring wide_path(const std::string& path) {
    std::wstring p = win32::widen(path);
    // Keep the separator of a drive root ("C:\").
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return p;
}

[[noreturn]] void fail_win(std::string_view action, const std::wstring& path, DWORD error) {
    win32::fail_system(error, "Cannot {} {}: {}", action, win32::narrow(path));
}

[[noreturn]] void fail_copy(std::string_view what, const std::wstring& from, const std::wstring& to,
                            DWORD error) {
    win32::fail_system(error, "Cannot copy the {} {} to {}: {}", what, win32::narrow(from),
                       win32::narrow(to));
}

std::vector<std::wstring> list_wide(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    win32::ScopedFindHandle find(FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                                  FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) fail_win("list the folder", dir, GetLastError());
    std::vector<std::wstring> names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) fail_win("list the folder", dir, error);
    return names;
}

// An existing file or folder opened with `access` to change it, `error` set where it
// cannot be. A read-only file (a backup keeps the attribute) is opened with the attribute
// lifted for the moment, and the handle keeps its access once it is back: Windows opens
// none for writing, and Wine none for its times either, unless for an administrator.
ScopedHandle open_writing(const std::wstring& path, DWORD access, DWORD flags, DWORD& error) {
    const auto open = [&] {
        return ScopedHandle(CreateFileW(path.c_str(), access,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr));
    };
    ScopedHandle h = open();
    error = h.valid() ? 0 : GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        const win32::ReadOnlyLifted writable(path);
        if (writable.error() == 0) {
            h = open();
            error = h.valid() ? 0 : GetLastError();
        }
    }
    return h;
}

// Opened for their times only; FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a
// folder at all.
void copy_times(std::string_view what, const std::wstring& from, const std::wstring& to) {
    ScopedHandle source(CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (source.get() == INVALID_HANDLE_VALUE) fail_copy(what, from, to, GetLastError());
    DWORD error = 0;
    const ScopedHandle target =
        open_writing(to, FILE_WRITE_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS, error);
    if (error != 0) fail_copy(what, from, to, error);
    FILETIME created, accessed, written;
    if (!GetFileTime(source.get(), &created, &accessed, &written) ||
        !SetFileTime(target.get(), &created, &accessed, &written)) {
        fail_copy(what, from, to, GetLastError());
    }
}

// CopyFileW keeps the last-write time and the attributes, but the copy is created now; a
// backup must carry the original's creation time too, or restoring the times from it would
// give the restored file the moment of the backup.
void copy_file_wide(const std::wstring& from, const std::wstring& to, BOOL fail_if_exists) {
    if (!CopyFileW(from.c_str(), to.c_str(), fail_if_exists))
        fail_copy("file", from, to, GetLastError());
    copy_times("file", from, to);
}

void copy_tree_wide(const std::wstring& from, const std::wstring& to) {
    const DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) fail_copy("folder", from, to, GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        fail_copy("folder", from, to, ERROR_DIRECTORY);
    }
    if (!CreateDirectoryExW(from.c_str(), to.c_str(), nullptr)) {
        fail_copy("folder", from, to, GetLastError());
    }
    for (const std::wstring& name : list_wide(from)) {
        const std::wstring child_from = from + L"\\" + name;
        const std::wstring child_to = to + L"\\" + name;
        const DWORD child = GetFileAttributesW(child_from.c_str());
        if (child != INVALID_FILE_ATTRIBUTES && (child & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            copy_tree_wide(child_from, child_to);
        } else {
            copy_file_wide(child_from, child_to, TRUE);
        }
    }
    copy_times("folder", from, to);
}

void remove_wide(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        fail_win("delete", path, error);
    }
    // A read-only attribute, copied along with a file, must not keep it from going.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (!DeleteFileW(path.c_str())) fail_win("delete", path, GetLastError());
        return;
    }
    // A junction or folder link goes as a link; its target's contents stay.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        for (const std::wstring& name : list_wide(path)) remove_wide(path + L"\\" + name);
    }
    if (!RemoveDirectoryW(path.c_str())) fail_win("delete", path, GetLastError());
}

}  // namespace

EntryType entry_type(const std::string& path) {
    const std::wstring p = wide_path(path);
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return EntryType::Missing;
        }
        fail_win("inspect", p, error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryType::Folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryType::Other;
    return EntryType::File;
}

std::vector<std::string> list_folder_entries(const std::string& path) {
    std::vector<std::string> names;
    for (const std::wstring& name : list_wide(wide_path(path)))
        names.push_back(win32::narrow(name));
    return names;
}

void create_private_folder(const std::string& path) {
    const std::wstring p = wide_path(path);
    if (!CreateDirectoryW(p.c_str(), nullptr)) fail_win("create the folder", p, GetLastError());
}

void copy_file_keeping_times(const std::string& from, const std::string& to) {
    copy_file_wide(wide_path(from), wide_path(to), FALSE);
}

void copy_tree_keeping_times(const std::string& from, const std::string& to) {
    copy_tree_wide(wide_path(from), wide_path(to));
}

void copy_file_times(const std::string& from, const std::string& to) {
    const std::wstring source = wide_path(from), target = wide_path(to);
    copy_times("times of", source, target);
    // A file put back from its backup is read-only again where it was.
    const DWORD had = GetFileAttributesW(source.c_str());
    const DWORD has = GetFileAttributesW(target.c_str());
    if (had == INVALID_FILE_ATTRIBUTES || has == INVALID_FILE_ATTRIBUTES ||
        ((had | has) & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (had & FILE_ATTRIBUTE_READONLY) == (has & FILE_ATTRIBUTE_READONLY))
        return;
    if (!SetFileAttributesW(target.c_str(),
                            (has & ~FILE_ATTRIBUTE_READONLY) | (had & FILE_ATTRIBUTE_READONLY)))
        fail_copy("attributes of", source, target, GetLastError());
}

void remove_tree(const std::string& path) { remove_wide(wide_path(path)); }

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FlushFileBuffers on a handle opened for writing; 0 or the error.
DWORD flush_wide(const std::wstring& path, DWORD flags) {
    DWORD error = 0;
    const ScopedHandle h = open_writing(path, GENERIC_WRITE, flags, error);
    if (error != 0) return error;
    return FlushFileBuffers(h.get()) ? 0 : GetLastError();
}

// Windows documents no flush of a folder's names; NTFS takes one through a handle to the
// folder, other file systems refuse it, and then a file's names are as durable as its own
// flush makes them.
void flush_folder_wide(const std::wstring& path) { flush_wide(path, FILE_FLAG_BACKUP_SEMANTICS); }

}  // namespace

// The backup copies on Windows: any rename of the batch that another program keeps
// blocking turns into a write in place, which would change a linked file along with it.
bool link_file(const std::string&, const std::string&) { return false; }
bool link_tree(const std::string&, const std::string&) { return false; }

void flush_file(const std::string& path) {
    const std::wstring p = wide_path(path);
    if (const DWORD error = flush_wide(p, FILE_ATTRIBUTE_NORMAL)) fail_win("flush", p, error);
}

void flush_folder(const std::string& folder_path) { flush_folder_wide(wide_path(folder_path)); }

}  // namespace brimlox::platform
