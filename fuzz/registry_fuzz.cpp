// The registry file parser (Registry Editor exports in UTF-16 and UTF-8, REGEDIT4, Wine's
// user.reg) on any bytes: a file that does not parse is one of the system's failures,
// never a registry failure (which discovery would take for a missing key and pass over);
// a file that parses gives a tree that the registry interface walks consistently, and
// reading the Outlook values from it fails only with the system's messages.
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "fuzz_support.hpp"
#include "registry_file.hpp"
#include "signature_store.hpp"
#include "unicode.hpp"

using namespace brimlox;

namespace {

bool is_registry_error(const std::exception& e) {
    return dynamic_cast<const RegistryError*>(&e) != nullptr;
}

// Runs `step`; true when it finished, false for a RegistryError, which it must raise.
template <typename Step>
bool registry_step(Step&& step) {
    try {
        step();
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}

// Names that are valid UTF-16 survive the UTF-8 interface; others (Wine's "\xd800") come
// back with U+FFFD, as RegEnumKeyExW's would through it, and cannot be opened by it.
bool survives_utf8(std::u16string_view name) { return utf16_decode(name).has_value(); }

void check_node(const regfile::Node& node, const registry::Key& key, int& budget) {
    for (std::size_t i = 0; i < node.subkeys.size(); ++i) {
        const regfile::Node& sub = *node.subkeys[i];
        FUZZ_CHECK(sub.folded == regfile::fold_name(sub.name));
        if (i > 0) FUZZ_CHECK(node.subkeys[i - 1]->folded < sub.folded);
        FUZZ_CHECK(node.find_subkey(sub.folded) == &sub);
        std::string name;
        FUZZ_CHECK(registry_step([&] { name = key.subkey_name(static_cast<std::uint32_t>(i)); }));
        FUZZ_CHECK(name == utf16_to_utf8(sub.name));
        if (!survives_utf8(sub.name) || --budget <= 0) continue;
        std::unique_ptr<registry::Key> child;
        FUZZ_CHECK(registry_step([&] { child = key.open_subkey(name); }));
        check_node(sub, *child, budget);
    }
    std::string past_end;
    FUZZ_CHECK(!registry_step(
        [&] { past_end = key.subkey_name(static_cast<std::uint32_t>(node.subkeys.size())); }));

    for (const auto& named : node.values) {
        FUZZ_CHECK(node.find_value(named.folded) == &named.value);
        // The stored name is folded already; folding is the same again for all but a few
        // letters, which are then not found under it.
        if (survives_utf8(named.folded) && regfile::fold_name(named.folded) == named.folded) {
            registry::Value read;
            FUZZ_CHECK(registry_step([&] { read = key.query_value(utf16_to_utf8(named.folded)); }));
            FUZZ_CHECK(read.data == named.value.data && read.type == named.value.type);
        }
        std::string text;
        fuzz::succeeds([&] { text = registry_value_text(named.value); });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<regfile::Node> parsed;
    try {
        parsed = regfile::parse(bytes, "fuzz.reg");
    } catch (const std::exception& e) {
        if (is_registry_error(e) || typeid(e) != typeid(Failure)) {
            std::fprintf(stderr, "the parser raised %s: %s\n", typeid(e).name(), e.what());
            std::abort();
        }
        return 0;
    }
    const std::shared_ptr<const regfile::Node> root(std::move(parsed));
    const auto key = regfile::open_root(root);
    int budget = 2000;
    check_node(*root, *key, budget);
    std::optional<std::string> profile;
    fuzz::succeeds([&] { profile = find_profile_name(*key); });
    return 0;
}
