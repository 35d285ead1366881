// A file system in memory that keeps what is on the disk apart from what is only written,
// as a power loss tells them apart: a file's bytes reach the disk at its flush, a name
// (made, renamed, removed) at its folder's flush. It carries out every operation as the
// system's file code promises it (a staged file flushed before its rename, a write in place
// flushed when done), so that a test of the run sees what a power loss at any operation
// leaves behind: `crash_at(k)` keeps the disk as it stands in front of the k-th operation,
// and in the torn mode every file whose last write has not reached the disk holds half of
// it there (a write in place cut short, a copy half made).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "file_system.hpp"

namespace brimlox::test {

class PowerLossFileSystem final : public platform::FileSystem {
  public:
    struct Data {
        std::string written;  // what a reader sees
        std::string on_disk;  // what a power loss leaves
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
    explicit PowerLossFileSystem(const Names& disk) : live_(settled(disk)), disk_(live_) {}

    // Loads a real file or folder tree under the same path, wholly on the disk.
    void load_file(const std::string& path, std::string bytes) {
        const std::string p = norm(path);
        make_parents(p);
        auto data = std::make_shared<Data>(Data{bytes, bytes});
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
    std::optional<platform::OpenFailure> check_readable(const std::string& path) override {
        step("check", path);
        const auto it = live_.find(norm(path));
        if (it == live_.end() || it->second.folder) return platform::OpenFailure{true, {}};
        return std::nullopt;
    }
    // Nothing here is written in place: there is nothing to report.
    void replace_file(const std::string& path, std::string_view bytes,
                      const platform::InPlaceReport&) override {
        Staged staged(*this);
        staged.add(path, std::string(bytes), 0);
        std::size_t replaced = 0;
        staged.commit(&replaced);
    }
    std::unique_ptr<platform::StagedFiles> stage_files(platform::InPlaceReport) override {
        return std::make_unique<Staged>(*this);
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
                add_name(t + p.substr(f.size()),
                         Node{false, std::make_shared<Data>(Data{n.data->written, {}})});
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

  private:
    // Staged files as the system's FileBatch carries them out: a temporary file beside the
    // target as each is added (or a write in place planned for a file with other names),
    // the wait flushes them all, then the renames and writes in place in order.
    class Staged final : public platform::StagedFiles {
      public:
        explicit Staged(PowerLossFileSystem& fs) : fs_(fs) {}
        ~Staged() override {
            for (const File& f : files_) {
                if (!f.in_place) fs_.live_.erase(f.temp);
            }
        }
        void add(std::string path, std::string bytes, unsigned own_links) override {
            fs_.step("write", path);
            File f{fs_.norm(path), {}, bytes, false, path};
            const auto it = fs_.live_.find(f.path);
            f.in_place = it != fs_.live_.end() &&
                         fs_.names_of(*it->second.data) > 1 + static_cast<int>(own_links);
            if (!f.in_place) {
                f.temp = parent(f.path) + "/~" + f.path.substr(parent(f.path).size() + 1) + ".tmp";
                fs_.live_.erase(f.temp);
                fs_.write_new(f.temp, bytes);
            }
            files_.push_back(std::move(f));
        }
        void commit(std::size_t* replaced) override {
            *replaced = 0;
            for (const File& f : files_) {
                if (f.in_place) continue;
                fs_.step("flush staged", f.path);
                Data& d = *fs_.live_.at(f.temp).data;
                d.on_disk = d.written;
            }
            for (File& f : files_) {
                if (f.in_place) {
                    // Cut and written, then flushed: a crash between the two tears it.
                    fs_.step("write in place", f.path);
                    Data& d = *fs_.live_.at(f.path).data;
                    d.written = f.bytes;
                    fs_.step("flush in place", f.path);
                    d.on_disk = d.written;
                } else {
                    fs_.step("rename", f.path);
                    fs_.live_[f.path] = fs_.live_.at(f.temp);
                    fs_.live_.erase(f.temp);
                    f.in_place = true;  // nothing left to remove
                }
                ++*replaced;
            }
            files_.clear();
        }
        std::size_t size() const override { return files_.size(); }
        void drop_from(std::size_t keep) override {
            while (files_.size() > keep) {
                if (!files_.back().in_place) fs_.live_.erase(files_.back().temp);
                files_.pop_back();
            }
        }
        std::vector<std::string> planned_in_place() const override {
            std::vector<std::string> paths;
            for (const File& f : files_) {
                if (f.in_place) paths.push_back(f.original);
            }
            return paths;
        }

      private:
        struct File {
            std::string path, temp, bytes;
            bool in_place;
            std::string original;  // as the caller named it
        };
        PowerLossFileSystem& fs_;
        std::vector<File> files_;
    };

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
            return;
        }
        add_name(p, Node{false, std::make_shared<Data>(Data{bytes, {}})});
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
                    copy = std::make_shared<Data>(Data{bytes, bytes});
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
    std::vector<std::string> log_;  // each operation, in order
    int count_ = 0;
    int crash_at_ = 0;
    Mode mode_ = Mode::Clean;
    std::optional<Names> crashed_;
};

}  // namespace brimlox::test
