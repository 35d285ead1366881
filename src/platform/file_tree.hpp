// Whole files and folders as the signature store handles them: list, copy keeping
// times, delete with everything in it. Paths are UTF-8; a trailing separator is allowed.
// Every failure is a Failure naming the path and the system's reason.
#pragma once

#include <string>
#include <vector>

namespace brimlox::platform {

enum class EntryType { Missing, File, Folder, Symlink, Other };

// What stands at `path` itself. POSIX: a symbolic link is reported as one, never
// followed. Windows: links are followed, as the rest of Windows does.
EntryType entry_type(const std::string& path);

// The names of a folder's entries in the order the system lists them.
std::vector<std::string> list_folder_entries(const std::string& path);

// Creates one folder (its parent exists, nothing stands at `path`) that only this user
// may enter. POSIX: mode 0700. Windows: the folder inherits its parent's access rules,
// and the temporary folder is already the user's own.
void create_private_folder(const std::string& path);

// Copies a file's contents to `to`, replacing the file there, and gives the copy the
// times of the original (Windows: the creation time too, so that copy_file_times from a
// backup gives a restored file the original's).
void copy_file_keeping_times(const std::string& from, const std::string& to);

// Copies a folder with everything in it to `to`, which must not exist yet; files and
// folders keep their times, as copy_file_keeping_times gives them.
void copy_tree_keeping_times(const std::string& from, const std::string& to);

// Gives `to` the times of `from`: access and modification (Windows: also creation).
// Links are followed.
void copy_file_times(const std::string& from, const std::string& to);

// Gives the regular file `from`, which has no other name, the further name `to` (a
// hard link), so that it lives on when `from` is replaced by a new file; true when it
// did. False, with nothing made, where no such name can be made: another volume, a file
// system without links, a file that has other names or is no regular file; on Windows
// always (a rename that another program blocks turns into a write in place there).
bool link_file(const std::string& from, const std::string& to);

// Makes the folder `to` (which must not exist yet) hold a further name of every file of
// the folder `from`, folders made anew and not flushed. False, with nothing left behind,
// where links cannot be made (see link_file).
bool link_tree(const std::string& from, const std::string& to);

// Puts a file's data on the disk.
void flush_file(const std::string& path);

// Makes the names made, renamed and removed in a folder durable. POSIX: fsync of the
// folder. Windows: the files renamed by a replacement are flushed by it (NTFS commits a
// file's name with the file), and a folder is flushed where the system lets it be.
void flush_folder(const std::string& folder_path);

// Deletes a file or a folder with everything in it. A symbolic link (POSIX) or a
// junction (Windows) is removed as a link; what it points to is never touched.
void remove_tree(const std::string& path);

}  // namespace brimlox::platform
