// One file of a batch replacement, as each system carries it out; the batch itself
// (FileBatch, file_contents.cpp) is the same everywhere: each prepared as it is added,
// one wait for all, the commits one by one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "errors.hpp"
#include "file_contents.hpp"

namespace brimlox::platform::detail {

class Replacement {
  public:
    Replacement(std::string path, std::string bytes, unsigned own_links,
                std::optional<FileIdentity> expected)
        : path_(std::move(path)),
          bytes_(std::move(bytes)),
          own_links_(own_links),
          expected_(expected) {}
    virtual ~Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Writes the new bytes beside the target (or plans a write in place); the system may
    // start writing them out, but nothing is waited for.
    virtual void prepare() = 0;
    // Waits until the prepared bytes are on the disk.
    virtual void wait() = 0;
    // Puts the new file in place: the rename, or the planned write in place, which it
    // tells to `writes`; first, the target must still be the file that was read
    // (check_unchanged). The identity of the new file.
    virtual FileIdentity commit(const InPlaceWrites& writes) = 0;

    const std::string& path() const { return path_; }

  protected:
    // Decided while preparing: the commit writes the file in place, for this reason.
    void plan_in_place(std::string reason) {
        in_place_ = true;
        reason_ = std::move(reason);
    }
    // FileChanged when `target` (the file the path names, links resolved) is no longer the
    // file the caller read: another program saved it or removed it meanwhile.
    void check_unchanged(const std::string& target) const {
        if (!expected_) return;
        if (file_identity(target) == expected_) return;
        throw FileChanged(path_ + " changed while the run worked");
    }

    std::string path_;    // as the caller named it, for messages
    std::string bytes_;   // the new contents, as long as the system may still need them
    unsigned own_links_;  // names of the file the caller made, beside its own
    std::optional<FileIdentity> expected_;  // the file as the caller read it
    bool in_place_ = false;
    std::string reason_;
};

// A replacement not yet prepared; a temporary file it made and did not rename is removed
// when it goes.
std::unique_ptr<Replacement> make_replacement(std::string path, std::string bytes,
                                              unsigned own_links,
                                              std::optional<FileIdentity> expected);

}  // namespace brimlox::platform::detail
