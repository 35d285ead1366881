// HKEY_CURRENT_USER stood in for by a registry file (see registry_file.hpp), read each
// time it is opened: a run opens it once, at start-up.
#include "platform.hpp"
#include "registry.hpp"
#include "registry_file.hpp"

namespace brimlox::registry {

std::unique_ptr<Key> open_current_user() {
    const auto path = regfile::locate(platform::get_env("BRIMLOX_REGISTRY_FILE"),
                                      platform::get_env("WINEPREFIX"), platform::get_env("HOME"));
    return regfile::open_root(path ? regfile::load(*path) : std::make_unique<regfile::Node>());
}

}  // namespace brimlox::registry
