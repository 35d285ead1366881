// HKEY_CURRENT_USER read from a registry file, for systems without a Windows registry:
// a Registry Editor export ("Windows Registry Editor Version 5.00" as UTF-16LE with a
// byte-order mark or as UTF-8, or "REGEDIT4" in the code page), of which only the
// [HKEY_CURRENT_USER\...] keys are taken, or the user.reg that Wine keeps in its prefix.
// Pure text processing, so both builds compile and test it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry.hpp"

namespace brimlox::regfile {

// One key. Names are UTF-16, as the registry keeps them; `folded` is what they are
// compared by, so that lookups ignore letter case as Windows does.
struct Node {
    struct NamedValue {
        std::u16string folded;
        registry::Value value;
    };

    std::u16string name;  // as first written
    std::u16string folded;
    std::vector<std::unique_ptr<Node>> subkeys;  // in enumeration order: sorted by `folded`
    std::vector<NamedValue> values;

    const Node* find_subkey(std::u16string_view folded_name) const;
    const registry::Value* find_value(std::u16string_view folded_name) const;
};

// The form a name is compared and sorted by: simple case folding of each UTF-16 unit.
std::u16string fold_name(std::u16string_view name);

// Parses a whole file into its HKEY_CURRENT_USER. A file that cannot be parsed is a
// Failure (never a RegistryError) whose message names `file_name` and the line.
std::unique_ptr<Node> parse(std::string_view bytes, std::string_view file_name);

// Reads and parses the file at `path` (UTF-8); no file there is an empty registry.
std::unique_ptr<Node> load(const std::string& path);

// The file the stand-in reads: BRIMLOX_REGISTRY_FILE, else $WINEPREFIX/user.reg,
// else $HOME/.wine/user.reg (empty values count as unset); nothing when none is known.
std::optional<std::string> locate(const std::optional<std::string>& registry_file,
                                  const std::optional<std::string>& wine_prefix,
                                  const std::optional<std::string>& home);

// A registry::Key on a parsed tree. Keys opened from it share the tree, so it lives
// as long as the last of them.
std::unique_ptr<registry::Key> open_root(std::shared_ptr<const Node> root);

}  // namespace brimlox::regfile
