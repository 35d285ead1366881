// Which signature folder the user's Outlook reads: the registry value, relative to
// APPDATA\Microsoft or absolute, expanded; the default for anything unusable.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "errors.hpp"
#include "platform.hpp"
#include "signature_store.hpp"

namespace brimlox {
namespace {

// Keys of a registry as full paths; a key's parents exist implicitly.
class FakeKey : public registry::Key {
  public:
    using Values = std::map<std::string, registry::Value>;
    // Subkeys share the map through the shared_ptr, so a key opened from the root stays usable
    // after the root is gone.
    FakeKey(std::shared_ptr<const std::map<std::string, Values>> keys, std::string path)
        : keys_(std::move(keys)), path_(std::move(path)) {}

    // Appends the sub path to this key's own path. The root's path is empty and adds no backslash,
    // so a listed full path opens from it in one call. The match is case-sensitive.
    std::unique_ptr<registry::Key> open_subkey(std::string_view sub) const override {
        const std::string path = path_.empty() ? std::string(sub) : path_ + "\\" + std::string(sub);
        for (const auto& [name, values] : *keys_) {
            // The path is listed itself, or a listed key lies below it. The added backslash keeps
            // the prefix test on whole components: with SOFTWARE\Microsoft listed, SOFTWARE opens
            // but SOFT does not.
            if (name == path || name.rfind(path + "\\", 0) == 0)
                return std::make_unique<FakeKey>(keys_, path);
        }
        throw RegistryError("no key " + path);
    }
    // Looks under the exact path only, so a parent that exists merely through a listed child opens
    // but has no values. A missing value throws; it never yields an empty Value.
    registry::Value query_value(std::string_view name) const override {
        const auto key = keys_->find(path_);
        if (key != keys_->end()) {
            const auto value = key->second.find(std::string(name));
            if (value != key->second.end()) return value->second;
        }
        throw RegistryError("no value " + std::string(name));
    }
    std::string subkey_name(std::uint32_t) const override { throw RegistryError("no index"); }

  private:
    std::shared_ptr<const std::map<std::string, Values>> keys_;
    std::string path_;
};

// UTF-16LE with a two-byte NUL at the end: "x" becomes 78 00 00 00. An empty text still gives two
// bytes, so the empty-value rows hold a terminated string, not missing data.
registry::Value text_value(std::string_view text, std::uint32_t type = registry::kRegSz) {
    std::string data;
    for (const char c : text) {
        data += c;  // the tests' texts are ASCII
        data += '\0';
    }
    return {data + std::string(2, '\0'), type};
}

registry::Value dword(std::uint32_t n) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return {data, registry::kRegDword};
}

// Returns the root, a key with an empty path, from which the map's full paths are opened. The map
// moves into shared ownership, so the key needs nothing of the caller's.
FakeKey registry_of(std::map<std::string, FakeKey::Values> keys) {
    return FakeKey(std::make_shared<const std::map<std::string, FakeKey::Values>>(std::move(keys)),
                   "");
}

bool windows() { return std::string(platform::path_separator()) == "\\"; }

// `path` with the separators this build writes.
std::string native(std::string path) {
    for (char& c : path) {
        if (c == '/' || c == '\\') c = platform::path_separator()[0];
    }
    return path;
}

TEST(SignatureFolder, TakenFromTheRegistryValue) {
    const std::string appdata =
        windows() ? "C:\\Users\\anna\\AppData\\Roaming" : "/home/anna/appdata";
    const std::string absolute = windows() ? "D:\\Profiles\\anna\\Sig" : "/srv/profiles/anna/Sig";
    const std::string unc = windows() ? "\\\\files\\home$\\anna\\Signatures" : "/files/home/anna";
    // Same value as appdata, so the REG_EXPAND_SZ row must end under that folder. The REG_SZ row
    // names the same variable and keeps its percent signs: the type decides on expansion, not the
    // text.
    platform::set_env("BRIMLOX_TEST_HOME", appdata);
    struct Case {
        const char* what;
        std::map<std::string, FakeKey::Values> keys;
        std::string folder;  // relative to APPDATA, or absolute when it starts so
        bool from_registry;
        // Set when a value exists but cannot be used. A value that is simply absent leads to the
        // default without a warning.
        bool warns;
    };
    const std::string general16 = kOfficeGeneralKey;
    const std::string general15 = kOffice15GeneralKey;
    // A relative value goes under Microsoft in the base folder: "Signaturen" with
    // /home/anna/appdata gives /home/anna/appdata/Microsoft/Signaturen/. The 15.0 key counts only
    // when 16.0 has no Signatures value, so "Firme" is taken beside an unrelated 16.0 "Other" but
    // not beside a 16.0 "Signaturen".
    const Case cases[] = {
        {"localized name",
         {{general16, {{"Signatures", text_value("Signaturen")}}}},
         appdata + "/Microsoft/Signaturen/",
         true,
         false},
        {"trailing separator kept once",
         {{general16, {{"Signatures", text_value("Firmas\\")}}}},
         appdata + "/Microsoft/Firmas/",
         true,
         false},
        {"relative with a subfolder",
         {{general16, {{"Signatures", text_value("Outlook\\Handtekeningen")}}}},
         appdata + "/Microsoft/Outlook/Handtekeningen/",
         true,
         false},
        {"absolute",
         {{general16, {{"Signatures", text_value(absolute)}}}},
         absolute + "/",
         true,
         false},
        {"network or UNC path",
         {{general16, {{"Signatures", text_value(unc)}}}},
         unc + "/",
         true,
         false},
        {"expanded",
         {{general16,
           {{"Signatures",
             text_value("%BRIMLOX_TEST_HOME%\\Microsoft\\Firme", registry::kRegExpandSz)}}}},
         appdata + "/Microsoft/Firme/",
         true,
         false},
        {"REG_SZ is not expanded",
         {{general16, {{"Signatures", text_value("%BRIMLOX_TEST_HOME%")}}}},
         appdata + "/Microsoft/%BRIMLOX_TEST_HOME%/",
         true,
         false},
        {"15.0 when 16.0 has no value",
         {{general16, {{"Other", text_value("x")}}},
          {general15, {{"Signatures", text_value("Firme")}}}},
         appdata + "/Microsoft/Firme/",
         true,
         false},
        {"16.0 before 15.0",
         {{general16, {{"Signatures", text_value("Signaturen")}}},
          {general15, {{"Signatures", text_value("Firme")}}}},
         appdata + "/Microsoft/Signaturen/",
         true,
         false},
        {"no value",
         {{R"(SOFTWARE\Microsoft\Office\16.0\Outlook)", {}}},
         appdata + "/Microsoft/Signatures/",
         false,
         false},
        {"empty value",
         {{general16, {{"Signatures", text_value("")}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
        {"blank value",
         {{general16, {{"Signatures", text_value("  ")}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
        {"wrong type",
         {{general16, {{"Signatures", dword(1)}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
        {"characters no path holds",
         {{general16, {{"Signatures", text_value("Sig|na?tures")}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
        {"a colon past the drive",
         {{general16, {{"Signatures", text_value("C:\\a:b")}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
        // An unusable 16.0 value is not passed over for the older version's.
        {"unusable 16.0 before 15.0",
         {{general16, {{"Signatures", text_value("")}}},
          {general15, {{"Signatures", text_value("Firme")}}}},
         appdata + "/Microsoft/Signatures/",
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeKey root = registry_of(c.keys);
        const SignatureFolderChoice choice = resolve_signature_folder(&root, appdata);
        EXPECT_EQ(choice.folder, native(c.folder));
        EXPECT_EQ(choice.source != "default", c.from_registry) << choice.source;
        if (c.from_registry) {
            EXPECT_NE(choice.source.find("\\Common\\General\\Signatures"), std::string::npos)
                << choice.source;
        }
        EXPECT_EQ(!choice.warning.empty(), c.warns) << choice.warning;
        // The 16.0 key is the one to look for, since the unusable value stands there in each
        // warning row, even where 15.0 has a usable one.
        if (c.warns) {
            // It names the key, the value and the folder taken instead.
            EXPECT_NE(choice.warning.find(general16), std::string::npos) << choice.warning;
            EXPECT_NE(choice.warning.find("Signatures"), std::string::npos) << choice.warning;
            EXPECT_NE(choice.warning.find(choice.folder), std::string::npos) << choice.warning;
        }
    }
    // No registry at all.
    EXPECT_EQ(resolve_signature_folder(nullptr, appdata).folder,
              native(appdata + "/Microsoft/Signatures/"));
    // The environment belongs to the whole process, so the variable is removed for later tests.
    // The expectations above are non-fatal, and a failed row still reaches this line.
    platform::set_env("BRIMLOX_TEST_HOME", std::nullopt);
}

// A reference needs a percent sign on both sides and a variable that is set. Anything else stays
// as it stands, percent signs included, and is no error.
TEST(SignatureFolder, EnvironmentReferencesExpandAsWindowsDoes) {
    platform::set_env("BRIMLOX_TEST_A", "alpha");
    platform::set_env("BRIMLOX_TEST_UNSET", std::nullopt);
    EXPECT_EQ(platform::expand_environment("%BRIMLOX_TEST_A%\\x"), "alpha\\x");
    // The two percent signs in the middle close one reference and open the next; they are not an
    // escaped percent sign. x, alpha and alpha join to xalphaalpha.
    EXPECT_EQ(platform::expand_environment("x%BRIMLOX_TEST_A%%BRIMLOX_TEST_A%"), "xalphaalpha");
    EXPECT_EQ(platform::expand_environment("%BRIMLOX_TEST_UNSET%\\x"), "%BRIMLOX_TEST_UNSET%\\x");
    EXPECT_EQ(platform::expand_environment("100%"), "100%");
    EXPECT_EQ(platform::expand_environment("no references"), "no references");
    platform::set_env("BRIMLOX_TEST_A", std::nullopt);
}

// Roaming counts as on until a value turns it off, provided there is a 16.0 key. A policy value
// decides before the user's, even a 0 against a 1 under the other value name. Only a DWORD counts,
// so the text "1" disables nothing.
TEST(RoamingSignatures, TurnedOffByPolicyOrUserValue) {
    const std::string policy = kRoamingPolicyKey;
    const std::string user = kRoamingUserKey;
    const std::string outlook = R"(SOFTWARE\Microsoft\Office\16.0\Outlook)";
    struct Case {
        const char* what;
        std::map<std::string, FakeKey::Values> keys;
        bool enabled;
    };
    const Case cases[] = {
        {"neither value", {{outlook, {}}}, true},
        {"off by policy",
         {{outlook, {}}, {policy, {{"DisableRoamingSignatures", dword(1)}}}},
         false},
        {"off by the policy's toggle",
         {{outlook, {}}, {policy, {{"DisableRoamingSignaturesTemporaryToggle", dword(1)}}}},
         false},
        {"off by the user value",
         {{outlook, {}}, {user, {{"DisableRoamingSignaturesTemporaryToggle", dword(1)}}}},
         false},
        {"policy 0 wins over user 1",
         {{policy, {{"DisableRoamingSignatures", dword(0)}}},
          {user, {{"DisableRoamingSignaturesTemporaryToggle", dword(1)}}}},
         true},
        {"user value 0", {{user, {{"DisableRoamingSignatures", dword(0)}}}}, true},
        {"a value of another type counts as none",
         {{user, {{"DisableRoamingSignatures", text_value("1")}}}},
         true},
        {"no 16.0 key: Outlook 2013 has no roaming signatures",
         {{R"(SOFTWARE\Microsoft\Office\15.0\Outlook)", {}}},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roaming_signatures_enabled(registry_of(c.keys)), c.enabled) << c.what;
    }
}

// The result is the part of href before the file name: "Anna-Dateien/filelist.xml" gives
// Anna-Dateien. Names and the rel value match in either case, and quotes may be double, single or
// absent. Entities are decoded, but percent escapes such as %20 come back untouched.
TEST(SupportFolderLink, FolderPartOfTheFileListLink) {
    struct Case {
        const char* html;
        std::optional<std::string> folder;
    };
    // An href qualifies only with exactly one folder before the file name, which rules out a
    // parent folder, a URL, a drive, a leading slash, nesting and a bare filelist.xml. The tag
    // must be a complete link element outside HTML comments; linkage is a different tag.
    const Case cases[] = {
        {"<link rel=File-List href=\"Anna-Dateien/filelist.xml\">", "Anna-Dateien"},
        {"<LINK REL='file-list' HREF='Anna_archivos/filelist.xml'/>", "Anna_archivos"},
        {"<link\r\nrel=File-List\r\nhref=Anna_fichiers/filelist.xml>", "Anna_fichiers"},
        {"<link rel=Edit-Time-Data href=\"x/editdata.mso\"><link rel=File-List "
         "href=\"Anna%20M%FCller_files/filelist.xml\">",
         "Anna%20M%FCller_files"},
        {"<link rel=File-List href=\"Tom &amp; Jerry_files/filelist.xml\">", "Tom & Jerry_files"},
        // Not one folder beside the .htm: the default name is taken.
        {"<link rel=File-List href=\"../x/filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"http://example.com/a/filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"C:\\x\\filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"/x/filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"a/b/filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"filelist.xml\">", std::nullopt},
        {"<!-- <link rel=File-List href=\"Old_files/filelist.xml\"> --><p>", std::nullopt},
        {"<linkage rel=File-List href=\"x/filelist.xml\">", std::nullopt},
        {"<link rel=File-List href=\"Anna_files/filelist.xml", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_list_folder(c.html), c.folder) << c.html;
    }
}

}  // namespace
}  // namespace brimlox
