/*
 * Checks how registry text files become a tree of keys and how lookups in that tree behave. Bytes
 * go through regfile::parse and regfile::open_root to a Key, which the tests then query by path
 * and value name. One set of expectations, expect_formats, is applied to the same content arriving
 * as UTF-16, as UTF-8, from a Wine file and through registry::open_current_user. Two kinds of
 * failure are kept apart: a lookup that finds nothing throws RegistryError, while text that cannot
 * be parsed throws another Failure with the file name and line. The last group sets environment
 * variables before opening the current user, because they decide which file is read.
 */
#include "registry_file.hpp"

#include <gtest/gtest.h>

#include "codepage.hpp"
#include "errors.hpp"
#include "platform/test_registry.hpp"
#include "registry.hpp"
#include "registry_fixture.hpp"
#include "test_support.hpp"
#include "unicode.hpp"

namespace brimlox {
namespace {

using registry::Key;

// String data as the registry stores it: UTF-16LE with the terminating NUL.
std::string sz(std::u16string_view text) {
    std::string out;
    // Works on UTF-16 code units, so a character outside the basic plane arrives as two surrogates
    // and takes four bytes. With the terminator, u"x" becomes 78 00 00 00.
    for (const char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    // The count constructor is needed here: a "\0\0" literal would be taken as a C string and add
    // nothing.
    return out + std::string(2, '\0');
}

std::unique_ptr<Key> parse_text(std::string_view bytes, std::string_view name = "test.reg") {
    return regfile::open_root(regfile::parse(bytes, name));
}

// The path doubles as the name given to the parser, so a parse failure names the fixture. It is
// relative, so the tests must run in the folder that holds fixtures.
std::unique_ptr<Key> parse_fixture(const std::string& file_name) {
    const std::string path = test::registry_fixture_path(file_name);
    return parse_text(test::read_bytes(platform::to_path(path)), path);
}

// Passes only if f throws RegistryError. That handler stands first, so what reaches the second is
// a Failure of another kind, such as a parse error. ADD_FAILURE records the fault without ending
// the caller, and the checks after it still run.
template <typename F>
void expect_registry_error(F&& f, const std::string& what) {
    try {
        f();
        ADD_FAILURE() << what << ": no failure";
    } catch (const RegistryError&) {
    } catch (const Failure& e) {
        ADD_FAILURE() << what << ": not a registry failure: " << e.what();
    }
}

// fixtures/registry/formats.reg, however it reached the key: every kind of value, names
// that differ in case, a deleted key and value, and a key written twice.
void expect_formats(const Key& current_user) {
    // The spelling differs in case from the path opened further down, which must reach the same
    // key.
    const auto formats = current_user.open_subkey("software\\BRIMLOX\\formats");
    struct Expected {
        const char* name;
        std::uint32_t type;
        std::string data;
    };
    // Bytes 0 to 39, built in a loop because the first one is a zero and would end a C string
    // literal.
    std::string long_data;
    for (int i = 0; i < 40; ++i) long_data += static_cast<char>(i);
    // Binary data with zeros in it needs the explicit lengths, or std::string would stop at the
    // first zero. Numbers are expected low byte first: 2A 00 00 00 is 42. For Multi, four units
    // plus the terminator from sz give ten bytes, ending in the two NULs that close a string list.
    const Expected values[] = {
        {"", registry::kRegSz, sz(u"default text")},
        {"Text", registry::kRegSz, sz(u"back\\slash \"quoted\" Stra\u00DFe \u4E2D \U0001F600")},
        {"Empty", registry::kRegSz, sz(u"")},
        {"Lines", registry::kRegSz, sz(u"one\ntwo")},
        {"Binary", registry::kRegBinary, std::string("\x00\x01\x7F\x80\xFF", 5)},
        {"Long", registry::kRegBinary, long_data},
        {"Expand", registry::kRegExpandSz, sz(u"%TEMP%")},
        {"Multi", registry::kRegMultiSz, sz(std::u16string(u"a\0b\0", 4))},
        {"Number", registry::kRegDword, std::string("\x2A\0\0\0", 4)},
        {"Qword", 11, std::string("\x01\0\0\0\0\0\0\x80", 8)},
        {"redefined", registry::kRegSz, sz(u"last")},
    };
    for (const auto& e : values) {
        const registry::Value v = formats->query_value(e.name);
        EXPECT_EQ(v.type, e.type) << e.name;
        EXPECT_EQ(v.data, e.data) << e.name;
    }
    expect_registry_error([&] { formats->query_value("Removed"); }, "a deleted value");
    expect_registry_error([&] { formats->open_subkey("Gone"); }, "a deleted key");

    std::vector<std::string> subkeys;
    // Four names must exist or subkey_name throws; the check of index 4 below then pins the count
    // to exactly four. The expected order ignores case: sorting by bytes would put Beta and Zulu
    // in front of alpha.
    for (std::uint32_t i = 0; i < 4; ++i) subkeys.push_back(formats->subkey_name(i));
    EXPECT_EQ(subkeys, (std::vector<std::string>{"alpha", "Beta", "Zulu", "\xC3\x89t\xC3\xA9"}));
    expect_registry_error([&] { formats->subkey_name(4); }, "an index past the last subkey");

    // The second, differently spelt section added to the first key.
    EXPECT_EQ(formats->open_subkey("beta")->query_value("SECOND").data, sz(u"merged"));
    EXPECT_EQ(current_user.open_subkey("Software\\Brimlox\\Formats\\\xC3\x89t\xC3\xA9\\")
                  ->query_value("Name with \"quotes\" and \\")
                  .data,
              sz(u"x"));
    // Empty parts of a path are passed over; a path from the root is refused.
    EXPECT_NO_THROW(current_user.open_subkey("Software\\\\Brimlox\\Formats\\\\alpha\\"));
    expect_registry_error([&] { current_user.open_subkey("\\Software\\Brimlox"); },
                          "a path that starts with a backslash");
    expect_registry_error([&] { current_user.open_subkey("Software\\Brimlox\\Nope"); },
                          "a missing key");
}

TEST(RegistryFile, ExportAsWindowsWritesIt) { expect_formats(*parse_fixture("formats.reg")); }

// Re-encodes the export while the test runs, so the UTF-8 forms cannot drift from the UTF-16
// fixture.
TEST(RegistryFile, ExportInUtf8WithAndWithoutMark) {
    const std::string utf16 =
        test::read_bytes(platform::to_path(test::registry_fixture_path("formats.reg")));
    // An ASSERT, because the next line cuts off two bytes on the strength of this mark.
    ASSERT_EQ(utf16.substr(0, 2), "\xFF\xFE");
    const std::string utf8 = utf8_encode(*utf16_decode_bytes(utf16.substr(2), false));
    expect_formats(*parse_text(utf8));
    expect_formats(*parse_text("\xEF\xBB\xBF" + utf8));
}

// wine_user.reg is the user.reg Wine wrote after `wine regedit /s formats.reg` in a
// fresh prefix: Wine's own escapes, str(2): and str(7):, #time= lines and all the keys
// a new prefix holds.
TEST(RegistryFile, UserRegThatWineWrote) { expect_formats(*parse_fixture("wine_user.reg")); }

// The same fixture through open_current_user(): under Wine that is the real registry
// API after regedit imported the file, elsewhere the stand-in reading it.
TEST(Registry, CurrentUserHoldsTheImportedFixture) {
    // Must outlive the checks: its destructor restores the environment variable, or deletes the
    // imported keys from the real registry.
    test::RegistryFixture fixture("formats.reg");
    expect_formats(*registry::open_current_user());
}

TEST(RegistryFile, Regedit4InTheCodePageTakesOnlyTheCurrentUser) {
    // Bytes E9 and 80 in the text below stand for U+00E9 and U+20AC only in this code page; under
    // another one the expected string would be wrong.
    if (codepage::number() != 1252) GTEST_SKIP() << "the text is in code page 1252";
    const auto current_user = parse_text(
        "REGEDIT4\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Brimlox]\r\n"
        "\"Text\"=\"caf\xE9 \x80\"\r\n"
        "\"Expand\"=hex(2):25,54,45,4d,50,25,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Brimlox]\r\n"
        "\"Machine\"=\"not the user's\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n");
    const auto key = current_user->open_subkey("Software\\Brimlox");
    EXPECT_EQ(key->query_value("Text").data, sz(u"caf\u00E9 \u20AC"));
    // In this format hex(2) holds single-byte text: the seven bytes 25 to 00 must come back
    // widened to fourteen, the same data as a UTF-16 export gives.
    EXPECT_EQ(key->query_value("Expand").data, sz(u"%TEMP%"));
    EXPECT_EQ(key->query_value("Expand").type, registry::kRegExpandSz);
    // The machine section has the same subpath as the user's, so a parser that ignored the root
    // would merge this value into the key opened above.
    expect_registry_error([&] { key->query_value("Machine"); }, "a value of another root");
    expect_registry_error([&] { current_user->open_subkey("Software\\Other"); },
                          "a key of another root");
}

TEST(RegistryFile, WineEscapesAndTypes) {
    const auto current_user = parse_text(
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n"
        "\n"
        "#arch=win64\n"
        "\n"
        "[Software\\\\Esc\\\\\\x00c9t\\xe9\\\\a\\[b\\]] 1797604583\n"
        "#time=1dd8efd27f73a9a\n"
        "#class=\"x\"\n"
        "\"Ctl\"=\"\\033\\e\\a\\t\\x7f\\x1x\\xg\"\n"
        "\"Oct\"=\"\\0\\1a\\\\\"\n"
        "\"Big\"=hex(ffff0007):01\n"
        "\"Str\"=str(2):\"%A%\"\n"
        "@=dword:00000001\n");
    // In the key name, \x takes up to four hex digits: \x00c9t is U+00C9 followed by t, and \xe9
    // stops at the next backslash. The number after the closing bracket and the # lines are no
    // part of the key.
    const auto key = current_user->open_subkey("Software\\Esc\\\xC3\x89t\xC3\xA9\\a[b]");
    // \033 and \e both give 1B. \x1x has one hex digit, so it gives 01 and then x; \xg has none,
    // so the x itself stays, followed by g.
    EXPECT_EQ(key->query_value("Ctl").data, sz(u"\x1B\x1B\a\t\x7F\x01xxg"));
    // Octal escapes also stop early: \0 is a NUL, and \1a is 01 followed by a. The expected
    // literal is split because \x01a would be read as one hex escape, and its length of 4 keeps
    // the leading NUL.
    EXPECT_EQ(key->query_value("Oct").data, sz(std::u16string(u"\0\x01"
                                                              u"a\\",
                                                              4)));
    // The type in brackets is hexadecimal and uses the full 32 bits, hence the unsigned
    // comparison.
    EXPECT_EQ(key->query_value("Big").type, 0xFFFF0007u);
    EXPECT_EQ(key->query_value("Str").type, registry::kRegExpandSz);
    EXPECT_EQ(key->query_value("Str").data, sz(u"%A%"));
    EXPECT_EQ(key->query_value("").data, std::string("\x01\0\0\0", 4));
}

TEST(RegistryFile, UnparsableFileIsAFailureNamingFileAndLine) {
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n";
    const std::string key = v5 + "[HKEY_CURRENT_USER\\Software\\Brimlox]\r\n";
    struct Case {
        std::string bytes;
        int line;
    };
    const Case cases[] = {
        {"", 1},
        {"Windows Registry Editor Version 4.00\r\n", 1},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\r\n", 2},
        {v5 + "\"v\"=\"x\"\r\n", 2},
        {v5 + "\r\n; fine\r\n\r\nvalue=1\r\n", 5},
        {key + "\"v\"=\"unterminated\r\n", 3},
        {key + "\"v\"=\"x\" trailing\r\n", 3},
        {key + "\"v\" \"x\"\r\n", 3},
        {key + "\"v\"=hex:0g\r\n", 3},
        {key + "\"v\"=hex:01 02\r\n", 3},
        {key + "\"v\"=hex:123\r\n", 3},
        {key + "\"v\"=hex(2:00\r\n", 3},
        {key + "\"v\"=hex:01,\\\r\n  02,\\", 4},
        {key + "\"v\"=hex:01,\\ x\r\n", 3},
        {key + "\"v\"=dword:\r\n", 3},
        {key + "\"v\"=dword:123456789\r\n", 3},
        {key + "\"v\"=str(2):\"x\"\r\n", 3},
        {key + "\"v\"=\"\xFF\"\r\n", 3},
        {"\xFF\xFE" + std::string("W\0\n\0i", 5), 2},
        {"WINE REGISTRY Version 2\n\n[Software\\\\Brimlox\n", 3},
        {"WINE REGISTRY Version 2\n[Software]\n\"v\"=-\n", 3},
    };
    for (const auto& c : cases) {
        try {
            regfile::parse(c.bytes, "bad.reg");
            ADD_FAILURE() << "parsed: " << c.bytes;
        } catch (const RegistryError& e) {
            ADD_FAILURE() << "a registry failure: " << e.what();
        } catch (const Failure& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("bad.reg at line " + std::to_string(c.line) + ":"),
                      std::string::npos)
                << message;
        }
    }
}

TEST(RegistryFile, LocatesTheFileLikeWineDoes) {
    using O = std::optional<std::string>;
    struct Case {
        O registry_file, wine_prefix, home, expected;
    };
    // Order of precedence: the named file as it stands, then user.reg in the Wine prefix, then
    // .wine/user.reg under the home folder, and no path if none is given. A trailing slash must
    // not be doubled.
    const Case cases[] = {
        {"/x/test.reg", "/prefix", "/home/u", "/x/test.reg"},
        {std::nullopt, "/prefix", "/home/u", "/prefix/user.reg"},
        {"", "/prefix/", "/home/u", "/prefix/user.reg"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.wine/user.reg"},
        {std::nullopt, "", "/home/u/", "/home/u/.wine/user.reg"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regfile::locate(c.registry_file, c.wine_prefix, c.home), c.expected)
            << c.registry_file.value_or("-") << " " << c.wine_prefix.value_or("-");
    }
}

class RegistryStandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below can count on the
        // environment variables choosing the file.
        if (!test::registry_is_a_file()) GTEST_SKIP() << "Windows reads the real registry";
    }
    static constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n";
};

TEST_F(RegistryStandIn, NoFileIsAnEmptyRegistry) {
    test::ScratchFolder dir("reg");
    test::ScopedEnv file("BRIMLOX_REGISTRY_FILE", dir.str() + "/none.reg");
    // A missing file must not make the open itself throw; only the lookups that follow fail. A
    // broken file, tested below, does fail the open.
    const auto current_user = registry::open_current_user();
    expect_registry_error([&] { current_user->open_subkey("SOFTWARE"); }, "a key");
    expect_registry_error([&] { current_user->subkey_name(0); }, "a subkey");
}

// A run reads the file once, when it opens HKEY_CURRENT_USER at start-up, and works on
// what it read.
TEST_F(RegistryStandIn, AnOpenedRootKeepsWhatWasRead) {
    test::ScratchFolder dir("reg");
    const std::string path = dir.str() + "/user.reg";
    test::write_bytes(dir / "user.reg", std::string(kHeader) + "[HKEY_CURRENT_USER\\First]\n");
    test::ScopedEnv file("BRIMLOX_REGISTRY_FILE", path);
    const auto root = registry::open_current_user();
    // Replaces the file while root is open. First must still be found through root, and a new open
    // must see Second, so the content is neither reread by an open root nor cached between opens.
    test::write_bytes(dir / "user.reg", std::string(kHeader) + "[HKEY_CURRENT_USER\\Second]\n");
    EXPECT_NO_THROW(root->open_subkey("First"));
    EXPECT_NO_THROW(registry::open_current_user()->open_subkey("Second"));
}

TEST_F(RegistryStandIn, BrokenFileFailsEveryOpenAsAnOrdinaryFailure) {
    test::ScratchFolder dir("reg");
    const std::string path = dir.str() + "/broken.reg";
    test::write_bytes(dir / "broken.reg", std::string(kHeader) + "\n\"orphan\"=\"value\"\n");
    test::ScopedEnv file("BRIMLOX_REGISTRY_FILE", path);
    // Opened twice, so that a first failure cannot leave something behind that lets the second
    // open succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            registry::open_current_user();
            ADD_FAILURE() << "opened a broken registry";
        } catch (const RegistryError& e) {
            ADD_FAILURE() << "a registry failure: " << e.what();
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(path + " at line 3:"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(RegistryStandIn, WinePrefixUserRegWhenNoFileIsNamed) {
    test::ScratchFolder dir("prefix");
    test::write_bytes(dir / "user.reg", "WINE REGISTRY Version 2\n[Software\\\\FromWine] 1\n");
    // Cleared because a file named here would win over WINEPREFIX.
    test::ScopedEnv file("BRIMLOX_REGISTRY_FILE", std::nullopt);
    test::ScopedEnv prefix("WINEPREFIX", dir.str());
    EXPECT_NO_THROW(registry::open_current_user()->open_subkey("software\\fromwine"));
}

}  // namespace
}  // namespace brimlox
