#include "file_contents.hpp"

#include "replacement.hpp"

namespace brimlox::platform {

void replace_files_atomically(const std::vector<FileReplacement>& files, std::size_t* replaced) {
    std::vector<std::unique_ptr<detail::Replacement>> pending;
    pending.reserve(files.size());
    for (const FileReplacement& file : files) {
        pending.push_back(detail::make_replacement(file));
        pending.back()->prepare();
    }
    // One wait for the disk for the whole batch: every file is written before the first
    // wait (Linux: its write-out already started; Windows: flushed after all are written).
    for (const auto& p : pending) p->wait();
    if (replaced != nullptr) *replaced = 0;
    for (const auto& p : pending) {
        p->commit();
        if (replaced != nullptr) ++*replaced;
    }
}

void replace_file_atomically(const std::string& file_path, std::string_view bytes) {
    replace_files_atomically({FileReplacement{file_path, bytes}});
}

}  // namespace brimlox::platform
