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

FileBatch::FileBatch(InPlaceWrites writes) : writes_(std::move(writes)) {}
FileBatch::~FileBatch() = default;

void FileBatch::add(std::string path, std::string bytes, unsigned own_links,
                    std::optional<FileIdentity> expected) {
    auto pending = detail::make_replacement(std::move(path), std::move(bytes), own_links, expected);
    pending->prepare();
    pending_.push_back(std::move(pending));
}

void FileBatch::wait() {
    // One wait for the disk for the whole batch: every file was written when it was added
    // (Linux: its write-out already started; Windows: flushed now, after all are written).
    for (const auto& p : pending_) p->wait();
}

FileIdentity FileBatch::commit(std::size_t i) { return pending_.at(i)->commit(writes_); }

void FileBatch::drop_from(std::size_t keep) {
    // Without this check a larger keep would make resize append null pointers, which the loops
    // dereference.
    if (keep < pending_.size()) pending_.resize(keep);
}

void replace_file_atomically(const std::string& file_path, std::string_view bytes,
                             const InPlaceWrites& writes,
                             const std::optional<FileIdentity>& expected) {
    FileBatch batch(writes);
    batch.add(file_path, std::string(bytes), 0, expected);
    batch.wait();
    batch.commit(0);
}

}  // namespace brimlox::platform
