// Registry fixtures: one Registry Editor file under fixtures/registry/ becomes the
// current user's registry while a test runs. Windows (under Wine): the file is imported
// into the real HKEY_CURRENT_USER with `regedit /s`, after the keys of the previous
// fixture are deleted (clear.reg), so the code under test goes through the registry API.
// Elsewhere: BRIMLOX_REGISTRY_FILE names the file and the stand-in reads it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform.hpp"
#include "platform/test_registry.hpp"
#include "registry.hpp"

namespace brimlox::test {

// Sets an environment variable for its lifetime, then puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), saved_(platform::get_env(name_)) {
        platform::set_env(name_, value);
    }
    ~ScopedEnv() { platform::set_env(name_, saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

inline std::string registry_fixture_path(const std::string& file_name) {
    const std::string sep = platform::path_separator();
    return "fixtures" + sep + "registry" + sep + file_name;
}

class RegistryFixture {
  public:
    explicit RegistryFixture(const std::string& file_name) {
        const std::string path = registry_fixture_path(file_name);
        if (registry_is_a_file()) {
            file_.emplace("BRIMLOX_REGISTRY_FILE", path);
        } else {
            import(registry_fixture_path("clear.reg"));
            import(path);
        }
        root_ = registry::open_current_user();
    }
    ~RegistryFixture() {
        root_.reset();
        // Leave no test keys in the Wine prefix the tests ran in.
        if (!registry_is_a_file()) import(registry_fixture_path("clear.reg"), false);
        file_.reset();
    }
    // HKEY_CURRENT_USER holding the fixture, for a run context.
    std::shared_ptr<const registry::Key> root() const { return root_; }
    RegistryFixture(const RegistryFixture&) = delete;
    RegistryFixture& operator=(const RegistryFixture&) = delete;

  private:
    // regedit reports neither a missing nor a broken file in its exit code, so the
    // file is checked here; cmd waits for regedit before it returns.
    static void import(const std::string& path, bool check = true) {
        if (check && !std::ifstream(platform::to_path(path))) {
            throw std::runtime_error("no registry fixture " + path);
        }
        const std::string command = "regedit /s \"" + path + "\"";
        const int rc = std::system(command.c_str());
        if (check && rc != 0) {
            throw std::runtime_error(command + " failed with " + std::to_string(rc));
        }
    }

    std::optional<ScopedEnv> file_;
    std::shared_ptr<const registry::Key> root_;
};

}  // namespace brimlox::test
