// A file system for tests of the run: the real one underneath, every call recorded, and
// the calls chosen by number (counted from 1) failing before they touch anything, as a
// full disk, a lost share or a file another program holds would fail them. A failure is
// of that call alone (Faults::Once), or stays (Faults::Persist: every call after the first
// that failed fails too, as a share that stays lost or a disk that stays full).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "file_system.hpp"

namespace brimlox::test {

enum class Faults { Once, Persist };

class FaultyFileSystem final : public platform::FileSystem {
  public:
    struct Call {
        std::string operation;
        std::string path;
    };

    explicit FaultyFileSystem(std::set<int> failing = {}, Faults faults = Faults::Once)
        : failing_(std::move(failing)), faults_(faults) {}

    const std::vector<Call>& calls() const { return calls_; }
    // Called with each call's number and the call before it is carried out: where a test
    // plays another program (a save between the read and the rename).
    std::function<void(int, const Call&)> before_call;
    // Makes the call of that number fail (from before_call, for the call about to be made).
    void fail_at(int number) { failing_.insert(number); }
    // The numbers of the calls that failed.
    const std::vector<int>& failed() const { return failed_; }

    std::string read_file(const std::string& path) override {
        enter("read", path);
        return real().read_file(path);
    }
    platform::FileRead read_identified(const std::string& path) override {
        enter("read", path);
        return real().read_identified(path);
    }
    std::optional<platform::FileIdentity> identity(const std::string& path) override {
        enter("identify", path);
        return real().identity(path);
    }
    std::optional<platform::OpenFailure> check_readable(const std::string& path) override {
        enter("check", path);
        return real().check_readable(path);
    }
    void replace_file(const std::string& path, std::string_view bytes,
                      const platform::InPlaceWrites& writes,
                      const std::optional<platform::FileIdentity>& expected) override {
        enter("replace", path);
        real().replace_file(path, bytes, writes, expected);
    }
    std::unique_ptr<platform::StagedFiles> stage_files(platform::InPlaceWrites writes) override {
        return std::make_unique<Staged>(*this, std::move(writes));
    }
    void copy_file(const std::string& from, const std::string& to) override {
        enter("copy", to);
        real().copy_file(from, to);
    }
    bool link_file(const std::string& from, const std::string& to) override {
        enter("link", to);
        return real().link_file(from, to);
    }
    bool link_tree(const std::string& from, const std::string& to) override {
        enter("link tree", to);
        return real().link_tree(from, to);
    }
    void flush_file(const std::string& path) override {
        enter("flush file", path);
        real().flush_file(path);
    }
    void copy_tree(const std::string& from, const std::string& to) override {
        enter("copy tree", to);
        real().copy_tree(from, to);
    }
    void copy_times(const std::string& from, const std::string& to) override {
        enter("copy times", to);
        real().copy_times(from, to);
    }
    platform::EntryType entry_type(const std::string& path) override {
        enter("inspect", path);
        return real().entry_type(path);
    }
    bool is_folder(const std::string& path) override {
        // Asks, never fails: an unreadable folder is no folder.
        if (counts("is folder", path)) return false;
        return real().is_folder(path);
    }
    std::vector<std::string> list_folder(const std::string& path) override {
        enter("list", path);
        return real().list_folder(path);
    }
    void remove_tree(const std::string& path) override {
        enter("remove", path);
        real().remove_tree(path);
    }
    void make_private_folder(const std::string& path) override {
        enter("make folder", path);
        real().make_private_folder(path);
    }
    void flush_folder(const std::string& path) override {
        enter("flush", path);
        real().flush_folder(path);
    }
    std::unique_ptr<platform::RunLock> lock(const std::string& path, std::chrono::milliseconds wait,
                                            const std::function<void()>& waiting) override {
        enter("lock", path);
        return real().lock(path, wait, waiting);
    }

  private:
    // Adding a file is one call ("write", failing as a full disk would while the
    // temporary file is written: nothing of that signature is staged); putting each in
    // place is one call ("replace", failing as that file's rename would: it is left as it
    // was). The wait for the disk is no call of its own.
    class Staged final : public platform::StagedFiles {
      public:
        Staged(FaultyFileSystem& fs, platform::InPlaceWrites writes)
            : fs_(fs), real_(real().stage_files(std::move(writes))) {}
        void add(std::string path, std::string bytes, unsigned own_links,
                 std::optional<platform::FileIdentity> expected) override {
            fs_.enter("write", path);
            paths_.push_back(path);
            real_->add(std::move(path), std::move(bytes), own_links, std::move(expected));
        }
        void wait() override { real_->wait(); }
        platform::FileIdentity commit(std::size_t i) override {
            if (fs_.counts("replace", paths_.at(i))) {
                throw Failure(
                    format_message("Cannot replace {}: input/output error (injected at call {})",
                                   paths_[i], fs_.calls_.size()));
            }
            return real_->commit(i);
        }
        std::size_t size() const override { return paths_.size(); }
        void drop_from(std::size_t keep) override {
            if (keep < paths_.size()) paths_.resize(keep);
            real_->drop_from(keep);
        }

      private:
        FaultyFileSystem& fs_;
        std::unique_ptr<platform::StagedFiles> real_;
        std::vector<std::string> paths_;
    };

    static platform::FileSystem& real() { return platform::real_file_system(); }

    // Records the call; true when it is one chosen to fail.
    bool counts(const char* operation, const std::string& path) {
        if (before_call) before_call(static_cast<int>(calls_.size()) + 1, Call{operation, path});
        calls_.push_back({operation, path});
        const int number = static_cast<int>(calls_.size());
        const bool lasting = faults_ == Faults::Persist && !failed_.empty();
        if (!lasting && failing_.count(number) == 0) return false;
        failed_.push_back(number);
        return true;
    }
    void enter(const char* operation, const std::string& path) {
        if (counts(operation, path)) fail_call(operation, path);
    }
    [[noreturn]] void fail_call(const char* operation, const std::string& path) {
        throw Failure(format_message("Cannot {} {}: input/output error (injected at call {})",
                                     operation, path, calls_.size()));
    }

    std::set<int> failing_;
    Faults faults_;
    std::vector<Call> calls_;
    std::vector<int> failed_;
};

}  // namespace brimlox::test
