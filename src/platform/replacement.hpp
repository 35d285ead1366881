// One file of a batch replacement, as each system carries it out; the batch itself
// (FileBatch, file_contents.cpp) is the same everywhere: each prepared as it is added,
// one wait for all, the commits in order.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "file_contents.hpp"

namespace brimlox::platform::detail {

class Replacement {
  public:
    Replacement(std::string path, std::string bytes, unsigned own_links)
        : path_(std::move(path)), bytes_(std::move(bytes)), own_links_(own_links) {}
    virtual ~Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Writes the new bytes beside the target (or plans a write in place); the system may
    // start writing them out, but nothing is waited for.
    virtual void prepare() = 0;
    // Waits until the prepared bytes are on the disk.
    virtual void wait() = 0;
    // Puts the new file in place: the rename, or the planned write in place, which it
    // tells to `report`.
    virtual void commit(const InPlaceReport& report) = 0;

    const std::string& path() const { return path_; }
    // Whether the commit may write the file in place: where that is planned, and on a
    // system that falls back to it when another program blocks the rename.
    virtual bool may_write_in_place() const { return in_place_; }

  protected:
    // Decided while preparing: the commit writes the file in place, for this reason.
    void plan_in_place(std::string reason) {
        in_place_ = true;
        reason_ = std::move(reason);
    }

    std::string path_;    // as the caller named it, for messages
    std::string bytes_;   // the new contents, as long as the system may still need them
    unsigned own_links_;  // names of the file the caller made, beside its own
    bool in_place_ = false;
    std::string reason_;
};

// A replacement not yet prepared; a temporary file it made and did not rename is removed
// when it goes.
std::unique_ptr<Replacement> make_replacement(std::string path, std::string bytes,
                                              unsigned own_links);

}  // namespace brimlox::platform::detail
