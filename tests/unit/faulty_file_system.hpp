// A file system for tests of the run: the real one underneath, every call recorded, and
// the calls chosen by number (counted from 1) failing before they touch anything, as a
// full disk, a lost share or a file another program holds would fail them. A failure is
// of that call alone (Faults::Once), or stays (Faults::Persist: every call after the first
// that failed fails too, as a share that stays lost or a disk that stays full).
#pragma once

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
    // The numbers of the calls that failed.
    const std::vector<int>& failed() const { return failed_; }

    std::string read_file(const std::string& path) override {
        enter("read", path);
        return real().read_file(path);
    }
    std::optional<platform::OpenFailure> check_readable(const std::string& path) override {
        enter("check", path);
        return real().check_readable(path);
    }
    void replace_file(const std::string& path, std::string_view bytes,
                      const platform::InPlaceReport& report) override {
        enter("replace", path);
        real().replace_file(path, bytes, report);
    }
    std::unique_ptr<platform::StagedFiles> stage_files(platform::InPlaceReport report) override {
        return std::make_unique<Staged>(*this, std::move(report));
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

  private:
    // Adding a file is one call ("write", failing as a full disk would while the
    // temporary file is written: nothing of that signature is staged); the commit is one
    // call per file ("replace", failing as that file's rename would: the files before
    // it are replaced, it and those after it are not).
    class Staged final : public platform::StagedFiles {
      public:
        Staged(FaultyFileSystem& fs, platform::InPlaceReport report)
            : fs_(fs), real_(real().stage_files(std::move(report))) {}
        void add(std::string path, std::string bytes, unsigned own_links) override {
            fs_.enter("write", path);
            paths_.push_back(path);
            real_->add(std::move(path), std::move(bytes), own_links);
        }
        void commit(std::size_t* replaced) override {
            std::size_t good = paths_.size();
            for (std::size_t i = 0; i < paths_.size() && good == paths_.size(); ++i) {
                if (fs_.counts("replace", paths_[i])) good = i;
            }
            const std::size_t calls = fs_.calls_.size();
            real_->drop_from(good);
            real_->commit(replaced);
            if (good < paths_.size()) {
                throw Failure(
                    format_message("Cannot replace {}: input/output error (injected at call {})",
                                   paths_[good], calls));
            }
        }
        std::size_t size() const override { return paths_.size(); }
        void drop_from(std::size_t keep) override {
            if (keep < paths_.size()) paths_.resize(keep);
            real_->drop_from(keep);
        }
        std::vector<std::string> planned_in_place() const override {
            return real_->planned_in_place();
        }

      private:
        FaultyFileSystem& fs_;
        std::unique_ptr<platform::StagedFiles> real_;
        std::vector<std::string> paths_;
    };

    static platform::FileSystem& real() { return platform::real_file_system(); }

    // Records the call; true when it is one chosen to fail.
    bool counts(const char* operation, const std::string& path) {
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
