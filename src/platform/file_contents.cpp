/*
 * Replaces files through a queue of pending replacements. Adding prepares each one; committing
 * waits for all, then puts them in place in the order added. A single file is a batch of one.
 */
#include "file_contents.hpp"

#include <utility>

#include "replacement.hpp"

namespace brimlox::platform {

std::string temporary_path_for(const std::string& file_path) {
    const std::size_t cut = file_path.find_last_of("/\\");
    // With no separator the whole path is the name: "a/b.htm" gives "a/~b.htm.tmp", "b.htm" gives
    // "~b.htm.tmp".
    const std::size_t name = cut == std::string::npos ? 0 : cut + 1;
    return file_path.substr(0, name) + "~" + file_path.substr(name) + ".tmp";
}

FileBatch::FileBatch(InPlaceReport report) : report_(std::move(report)) {}
FileBatch::~FileBatch() = default;

void FileBatch::add(std::string path, std::string bytes, unsigned own_links) {
    auto pending = detail::make_replacement(std::move(path), std::move(bytes), own_links);
    pending->prepare();
    // Queued only once prepared, so a throw above leaves the batch unchanged.
    pending_.push_back(std::move(pending));
}

void FileBatch::commit(std::size_t* replaced) {
    if (replaced != nullptr) *replaced = 0;
    // One wait for the disk for the whole batch: every file was written when it was added
    // (Linux: its write-out already started; Windows: flushed now, after all are written).
    for (const auto& p : pending_) p->wait();
    for (const auto& p : pending_) {
        p->commit(report_);
        // Counted after each commit returns: if the third throws, the count stays 2 and the queue
        // is not cleared.
        if (replaced != nullptr) ++*replaced;
    }
    pending_.clear();
}

void FileBatch::drop_from(std::size_t keep) {
    // Without this check a larger keep would make resize append null pointers, which the loops
    // dereference.
    if (keep < pending_.size()) pending_.resize(keep);
}

std::vector<std::string> FileBatch::planned_in_place() const {
    std::vector<std::string> paths;
    for (const auto& p : pending_) {
        if (p->may_write_in_place()) paths.push_back(p->path());
    }
    return paths;
}

void replace_file_atomically(const std::string& file_path, std::string_view bytes,
                             const InPlaceReport& report) {
    FileBatch batch(report);
    batch.add(file_path, std::string(bytes));
    batch.commit();
}

}  // namespace brimlox::platform
