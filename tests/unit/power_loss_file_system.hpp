// A file system in memory that keeps what is on the disk apart from what is only written,
// as a power loss tells them apart: a file's bytes reach the disk at its flush, a name
// (made, renamed, removed) at its folder's flush. It carries out every operation as the
// system's file code promises it (a staged file flushed before its rename, a write in place
// flushed when done), so that a test of the run sees what a power loss at any operation
// leaves behind: `crash_at(k)` keeps the disk as it stands in front of the k-th operation,
// and in the torn mode every file whose last write has not reached the disk holds half of
// it there (a write in place cut short, a copy half made).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "file_system.hpp"

namespace brimlox::test {

class PowerLossFileSystem final : public platform::FileSystem {
  public:
    struct Data {
        std::string written;        // what a reader sees
        std::string on_disk;        // what a power loss leaves
        std::uint64_t id = 0;       // the file's, for its identity
        std::uint64_t version = 0;  // counts the writes that changed `written`
    };
    struct Node {
        bool folder = false;
        std::shared_ptr<Data> data;  // files: shared by all names of the file
    };
    using Names = std::map<std::string, Node>;  // normalized path -> node

    enum class Mode { Clean, Torn };

    PowerLossFileSystem() = default;
    // A file system whose disk holds `disk`, as after a power loss (everything written is
    // on the disk).
    explicit PowerLossFileSystem(const Names& disk) : live_(settled(disk)), disk_(live_) {
        for (const auto& [p, node] : live_)
            if (!node.folder) files_made_ = std::max(files_made_, node.data->id);
    }

    // Loads a real file or folder tree under the same path, wholly on the disk.
    void load_file(const std::string& path, std::string bytes) {
        const std::string p = norm(path);
        make_parents(p);
        auto data = fresh(bytes, bytes);
        live_[p] = disk_[p] = Node{false, data};
    }
    void load_folder(const std::string& path) {
        const std::string p = norm(path);
        make_parents(p);
        live_[p] = disk_[p] = Node{true, nullptr};
    }
    // A second name of a loaded file, on the disk.
    void load_link(const std::string& from, const std::string& to) {
        const std::string t = norm(to);
        make_parents(t);
        live_[t] = disk_[t] = live_.at(norm(from));
    }

    // The file (as staged) is written in place, as a file another program keeps open or a
    // folder that lets no file be made has it written.
    void plan_in_place(const std::string& path) { in_place_.insert(norm(path)); }
    // What a user does between two runs: a file saved anew (a new file renamed over it, as
    // editors save) or removed.
    void save(const std::string& path, const std::string& bytes) {
        const std::string p = norm(path);
        auto data = fresh(bytes, bytes);
        live_[p] = disk_[p] = Node{false, data};
    }
    void remove(const std::string& path) {
        live_.erase(norm(path));
        disk_.erase(norm(path));
    }
    // Called with each operation's number and what it is, before it is carried out.
    std::function<void(int, const std::string&)> before_step;

    // Keep the disk as it stands in front of operation `k` (counted from 1).
    void crash_at(int k, Mode mode) {
        crash_at_ = k;
        mode_ = mode;
    }
    int operations() const { return count_; }
    const std::vector<std::string>& log() const { return log_; }
    // The disk at the crash point (or now, when it was not reached).
    Names image() const { return crashed_ ? *crashed_ : capture(); }

    // What a reader sees of a file, or nothing.
    std::optional<std::string> contents(const std::string& path) const {
        const auto it = live_.find(norm(path));
        if (it == live_.end() || it->second.folder) return std::nullopt;
        return it->second.data->written;
    }
    std::vector<std::string> paths_under(const std::string& folder) const {
        std::vector<std::string> out;
        const std::string f = norm(folder) + "/";
        for (const auto& [p, node] : live_) {
            if (p.rfind(f, 0) == 0) out.push_back(p);
        }
        return out;
    }

    std::string read_file(const std::string& path) override {
        step("read", path);
        return file(path).written;
    }
    platform::FileRead read_identified(const std::string& path) override {
        step("read", path);
        return {file(path).written, identity_of(file(path))};
    }
    std::optional<platform::FileIdentity> identity(const std::string& path) override {
        step("identify", path);
        return identity_now(path);
    }
    std::optional<platform::OpenFailure> check_readable(const std::string& path) override {
        step("check", path);
        const auto it = live_.find(norm(path));
        if (it == live_.end() || it->second.folder) return platform::OpenFailure{true, {}};
        return std::nullopt;
    }
    void replace_file(const std::string& path, std::string_view bytes,
                      const platform::InPlaceWrites& writes,
                      const std::optional<platform::FileIdentity>& expected) override {
        Staged staged(*this, writes);
        staged.add(path, std::string(bytes), 0, expected);
        staged.wait();
        staged.commit(0);
    }
    std::unique_ptr<platform::StagedFiles> stage_files(platform::InPlaceWrites writes) override {
        return std::make_unique<Staged>(*this, std::move(writes));
    }
    void copy_file(const std::string& from, const std::string& to) override {
        step("copy", to);
        const std::string bytes = file(from).written;
        write_new(to, bytes);
    }
    bool link_file(const std::string& from, const std::string& to) override {
        step("link", to);
        const std::string f = norm(from);
        if (names_of(file(from)) != 1) return false;
        add_name(norm(to), live_.at(f));
        return true;
    }
    bool link_tree(const std::string& from, const std::string& to) override {
        step("link tree", to);
        const std::string f = norm(from), t = norm(to);
        add_name(t, Node{true, nullptr});
        for (const std::string& p : paths_under(f)) add_name(t + p.substr(f.size()), live_.at(p));
        return true;
    }
    void flush_file(const std::string& path) override {
        step("flush file", path);
        Data& d = file(path);
        d.on_disk = d.written;
    }
    void copy_tree(const std::string& from, const std::string& to) override {
        step("copy tree", to);
        const std::string f = norm(from), t = norm(to);
        if (live_.count(t) != 0) fail("Cannot copy the folder {} to {}: exists", from, to);
        add_name(t, Node{true, nullptr});
        for (const std::string& p : paths_under(f)) {
            const Node& n = live_.at(p);
            if (n.folder) {
                add_name(t + p.substr(f.size()), Node{true, nullptr});
            } else {
                add_name(t + p.substr(f.size()), Node{false, fresh(n.data->written, {})});
            }
        }
    }
    void copy_times(const std::string&, const std::string& to) override { step("copy times", to); }
    platform::EntryType entry_type(const std::string& path) override {
        step("inspect", path);
        const auto it = live_.find(norm(path));
        if (it == live_.end()) return platform::EntryType::Missing;
        return it->second.folder ? platform::EntryType::Folder : platform::EntryType::File;
    }
    bool is_folder(const std::string& path) override {
        step("is folder", path);
        const auto it = live_.find(norm(path));
        return it != live_.end() && it->second.folder;
    }
    std::vector<std::string> list_folder(const std::string& path) override {
        step("list", path);
        const std::string f = norm(path);
        if (live_.count(f) == 0) fail("Cannot list the folder {}: missing", path);
        std::vector<std::string> names;
        for (const std::string& p : paths_under(f)) {
            if (parent(p) == f) names.push_back(p.substr(f.size() + 1));
        }
        return names;
    }
    void remove_tree(const std::string& path) override {
        step("remove", path);
        const std::string p = norm(path);
        for (const std::string& child : paths_under(p)) live_.erase(child);
        live_.erase(p);
    }
    void make_private_folder(const std::string& path) override {
        step("make folder", path);
        const std::string p = norm(path);
        if (live_.count(p) != 0) fail("Cannot create the folder {}: exists", path);
        add_name(p, Node{true, nullptr});
    }
    void flush_folder(const std::string& path) override {
        step("flush", path);
        settle_names(norm(path));
    }
    // Runs take turns anyway in a test; the lock itself is the platform's.
    std::unique_ptr<platform::RunLock> lock(const std::string& path, std::chrono::milliseconds,
                                            const std::function<void()>&) override {
        step("lock", path);
        return std::make_unique<platform::RunLock>();
    }

  private:
    // Staged files as the system's FileBatch carries them out: a temporary file beside the
    // target as each is added (or a write in place planned for a file with other names, or
    // one planned so), the wait flushes them all, then each commit puts one in place, while
    // its target is still the file that was read.
    class Staged final : public platform::StagedFiles {
      public:
        Staged(PowerLossFileSystem& fs, platform::InPlaceWrites writes)
            : fs_(fs), writes_(std::move(writes)) {}
        ~Staged() override {
            for (const File& f : files_) {
                if (!f.in_place && !f.done) fs_.live_.erase(f.temp);
            }
        }
        void add(std::string path, std::string bytes, unsigned own_links,
                 std::optional<platform::FileIdentity> expected) override {
            fs_.step("write", path);
            File f{fs_.norm(path), {}, bytes, false, false, path, expected};
            const auto it = fs_.live_.find(f.path);
            f.in_place = fs_.in_place_.count(f.path) != 0 ||
                         (it != fs_.live_.end() &&
                          fs_.names_of(*it->second.data) > 1 + static_cast<int>(own_links));
            if (!f.in_place) {
                f.temp = parent(f.path) + "/~" + f.path.substr(parent(f.path).size() + 1) + ".tmp";
                fs_.live_.erase(f.temp);
                fs_.write_new(f.temp, bytes);
            }
            files_.push_back(std::move(f));
        }
        void wait() override {
            for (const File& f : files_) {
                if (f.in_place) continue;
                fs_.step("flush staged", f.path);
                Data& d = *fs_.live_.at(f.temp).data;
                d.on_disk = d.written;
            }
        }
        platform::FileIdentity commit(std::size_t i) override {
            File& f = files_.at(i);
            if (f.expected && fs_.identity_now(f.path) != f.expected)
                throw FileChanged(f.original + " changed while the run worked");
            if (f.in_place) {
                if (writes_.before) writes_.before(f.original, "planned", f.bytes);
                // Cut and written, then flushed: a crash between the two tears it.
                fs_.step("write in place", f.path);
                Data& d = *fs_.live_.at(f.path).data;
                d.written = f.bytes;
                ++d.version;
                fs_.step("flush in place", f.path);
                d.on_disk = d.written;
                if (writes_.done) writes_.done(f.original, "planned");
            } else {
                fs_.step("rename", f.path);
                fs_.live_[f.path] = fs_.live_.at(f.temp);
                fs_.live_.erase(f.temp);
            }
            f.done = true;
            return identity_of(*fs_.live_.at(f.path).data);
        }
        std::size_t size() const override { return files_.size(); }
        void drop_from(std::size_t keep) override {
            while (files_.size() > keep) {
                if (!files_.back().in_place && !files_.back().done)
                    fs_.live_.erase(files_.back().temp);
                files_.pop_back();
            }
        }

      private:
        struct File {
            std::string path, temp, bytes;
            bool in_place;
            bool done;
            std::string original;  // as the caller named it
            std::optional<platform::FileIdentity> expected;
        };
        PowerLossFileSystem& fs_;
        platform::InPlaceWrites writes_;
        std::vector<File> files_;
    };

    static platform::FileIdentity identity_of(const Data& d) {
        return {0, d.id, d.written.size(), static_cast<std::int64_t>(d.version)};
    }
    std::optional<platform::FileIdentity> identity_now(const std::string& path) const {
        const auto it = live_.find(norm(path));
        if (it == live_.end() || it->second.folder) return std::nullopt;
        return identity_of(*it->second.data);
    }
    std::shared_ptr<Data> fresh(std::string written, std::string on_disk) {
        return std::make_shared<Data>(
            Data{std::move(written), std::move(on_disk), ++files_made_, 0});
    }

    static std::string parent(const std::string& p) {
        const auto cut = p.rfind('/');
        return cut == std::string::npos || cut == 0 ? std::string() : p.substr(0, cut);
    }
    std::string norm(const std::string& path) const {
        std::string p;
        for (const char c : path) {
            const char s = c == '\\' ? '/' : c;
            if (s == '/' && !p.empty() && p.back() == '/') continue;
            p += s;
        }
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    }
    void make_parents(const std::string& p) {
        for (std::string up = parent(p); !up.empty(); up = parent(up)) {
            live_[up] = disk_[up] = Node{true, nullptr};
        }
    }
    Data& file(const std::string& path) {
        const auto it = live_.find(norm(path));
        if (it == live_.end() || it->second.folder) fail("Cannot read {}: No such file", path);
        return *it->second.data;
    }
    int names_of(const Data& d) const {
        int n = 0;
        for (const auto& [p, node] : live_) n += !node.folder && node.data.get() == &d;
        return n;
    }
    void add_name(const std::string& p, Node node) {
        const auto up = live_.find(parent(p));
        if (up == live_.end() || !up->second.folder) fail("Cannot make {}: no folder", p);
        live_[p] = std::move(node);
    }
    // A file made or opened for writing (O_TRUNC): nothing of it on the disk until flushed.
    void write_new(const std::string& path, const std::string& bytes) {
        const std::string p = norm(path);
        const auto it = live_.find(p);
        if (it != live_.end() && !it->second.folder) {
            it->second.data->written = bytes;
            ++it->second.data->version;
            return;
        }
        add_name(p, Node{false, fresh(bytes, {})});
    }
    // A folder's flush: the names in it on the disk as they stand.
    void settle_names(const std::string& folder) {
        for (auto it = disk_.begin(); it != disk_.end();) {
            if (parent(it->first) == folder && live_.count(it->first) == 0) {
                it = disk_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [p, node] : live_) {
            if (parent(p) == folder) disk_[p] = node;
        }
    }
    // Counts the operation; in front of the crash point, keeps the disk.
    void step(const char* what, const std::string& path) {
        if (before_step) before_step(count_ + 1, std::string(what) + " " + path);
        ++count_;
        log_.push_back(std::string(what) + " " + path);
        if (count_ == crash_at_) crashed_ = capture();
    }
    // The disk as a power loss leaves it: the names on the disk that still hang from the
    // root, each file's bytes on the disk (torn: half of an unflushed write).
    Names capture() const {
        Names out;
        std::map<const Data*, std::shared_ptr<Data>> copies;
        for (const auto& [p, node] : disk_) {
            const std::string up = parent(p);
            if (!up.empty() && disk_.count(up) == 0) continue;
            Node n{node.folder, nullptr};
            if (!node.folder) {
                auto& copy = copies[node.data.get()];
                if (!copy) {
                    std::string bytes = node.data->on_disk;
                    if (mode_ == Mode::Torn && node.data->written != bytes)
                        bytes = node.data->written.substr(0, node.data->written.size() / 2);
                    copy = std::make_shared<Data>(Data{bytes, bytes, node.data->id, 0});
                }
                n.data = copy;
            }
            out[p] = n;
        }
        // A folder whose parent is gone takes what hung from it along.
        for (auto it = out.begin(); it != out.end();) {
            bool rooted = true;
            for (std::string up = parent(it->first); !up.empty(); up = parent(up))
                rooted = rooted && out.count(up) != 0;
            it = rooted ? std::next(it) : out.erase(it);
        }
        return out;
    }
    static Names settled(const Names& disk) {
        Names out;
        std::map<const Data*, std::shared_ptr<Data>> copies;
        for (const auto& [p, node] : disk) {
            Node n{node.folder, nullptr};
            if (!node.folder) {
                auto& copy = copies[node.data.get()];
                if (!copy) copy = std::make_shared<Data>(*node.data);
                n.data = copy;
            }
            out[p] = n;
        }
        return out;
    }

    Names live_;
    Names disk_;
    std::set<std::string> in_place_;  // files planned to be written in place
    std::uint64_t files_made_ = 0;
    std::vector<std::string> log_;  // each operation, in order
    int count_ = 0;
    int crash_at_ = 0;
    Mode mode_ = Mode::Clean;
    std::optional<Names> crashed_;
};

}  // namespace brimlox::test
