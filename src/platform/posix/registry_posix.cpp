// HKEY_CURRENT_USER stood in for by a registry file (see registry_file.hpp), read on
// first use and kept for the rest of the process.
#include "../../registry_file.hpp"
#include "../platform.hpp"
#include "../registry.hpp"

namespace brimlox::registry {

namespace {

struct LoadedFile {
    bool loaded = false;
    std::shared_ptr<const regfile::Node> root;
    std::string failure;  // a file that could not be read or parsed fails every open alike
};

LoadedFile& loaded_file() {
    static LoadedFile file;
    return file;
}

}  // namespace

std::unique_ptr<Key> open_current_user() {
    LoadedFile& file = loaded_file();
    if (!file.loaded) {
        file.loaded = true;
        const auto path =
            regfile::locate(platform::get_env("BRIMLOX_REGISTRY_FILE"),
                            platform::get_env("WINEPREFIX"), platform::get_env("HOME"));
        try {
            file.root = path ? regfile::load(*path) : std::make_unique<regfile::Node>();
        } catch (const Failure& f) {
            file.failure = f.what();
        }
    }
    if (!file.root) throw Failure(file.failure);
    return regfile::open_root(file.root);
}

bool backed_by_file() { return true; }

void reload() { loaded_file() = LoadedFile{}; }

}  // namespace brimlox::registry
