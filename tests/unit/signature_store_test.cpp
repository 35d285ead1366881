/*
 * Checks the path from raw registry bytes to signatures on disk in three stages. Hand-built values
 * are turned into text, imported registry fixtures are searched for the signatures assigned to an
 * address, and those names are matched against files in a scratch folder. The stages share their
 * accounts: the listing tests depend on names held in accounts.reg, so a change to that fixture
 * affects both. Log records are checked as closely as results, including the function name each
 * one carries.
 */
#include "signature_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "errors.hpp"
#include "platform.hpp"
#include "registry_fixture.hpp"
#include "signature_folder_fixture.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::SignatureFolderTest;

using test::kExtensions;

// Compared in full against captured records, and also used to decide which function name a record
// must carry.
constexpr const char* kNoDefaultProfile =
    "No Default Profile found. Picking the first available profile";
constexpr const char* kNoProfile =
    "No Outlook profile yet: the registry holds no account list. Will not match Signatures.";
constexpr const char* kEmptyAddress = "Empty email address provided. Will not match Signatures.";

// Lays text out as little-endian UTF-16, low byte first, so U+00FC becomes FC 00 and a character
// beyond U+FFFF comes out as its two surrogates. The terminator is two zero bytes, one whole code
// unit.
std::string sz(std::u16string_view text, bool terminated = true) {
    std::string out;
    for (const char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return terminated ? out + std::string(2, '\0') : out;
}

TEST(SignatureValue, TextOfStringAndBinaryValues) {
    struct Case {
        std::string data;
        std::uint32_t type;
        std::string text;
    };
    // A stray last byte is dropped from a string value: "odd" plus its terminator is 8 bytes, and
    // the ninth is ignored. Literals with embedded zeros carry an explicit length, as they would
    // otherwise end at the first one. UTF-8 literals are split before a following "e" because a
    // hex escape would take that letter as another digit.
    const Case cases[] = {
        {sz(u"a@example.com"), registry::kRegSz, "a@example.com"},
        {sz(u"unterminated", false), registry::kRegSz, "unterminated"},
        {sz(u"odd") + "x", registry::kRegSz, "odd"},
        {sz(std::u16string(u"cut\0here", 8)), registry::kRegSz, "cut"},
        {sz(u"Gr\u00FC\u00DFe"), registry::kRegBinary,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"\xFF\xFE" + sz(u"marked"), registry::kRegBinary, "marked"},
        {std::string("\xFE\xFF\0b\0e\0\0", 8), registry::kRegBinary, "be"},
        {sz(u"\U0001F600"), registry::kRegBinary, "\xF0\x9F\x98\x80"},
        {sz(u"no NUL", false), registry::kRegBinary, "no NUL"},
        {"", registry::kRegBinary, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry_value_text({c.data, c.type}), c.text) << c.text;
    }
}

TEST(SignatureValue, OtherTypesAndBrokenBinariesAreOrdinaryFailures) {
    struct Case {
        std::string data;
        std::uint32_t type;
        std::string message;
    };
    // Cutting the first byte from the 8 of "odd" leaves 7, which binary data may not have,
    // although a string value tolerates an odd count. The last row has a high surrogate followed
    // by a plain letter instead of its low half.
    const Case cases[] = {
        {sz(u"%USERNAME%"), registry::kRegExpandSz,
         "Unknown type 2 found for Outlook Account Name"},
        {std::string(4, '\0'), registry::kRegDword,
         "Unknown type 4 found for Outlook Account Name"},
        {sz(u"a"), registry::kRegMultiSz, "Unknown type 7 found for Outlook Account Name"},
        {sz(u"odd").substr(1), registry::kRegBinary, "odd"},
        {sz(u"\xD800x"), registry::kRegBinary, "surrogate"},
    };
    for (const auto& c : cases) {
        try {
            registry_value_text({c.data, c.type});
            // Reached only when the call returns normally; without it a value that converts
            // quietly would pass.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const RegistryError& e) {
            // Handlers are tried in order, so this one stands before the general one to report the
            // wrong kind of failure even where it is also a Failure.
            ADD_FAILURE() << "a registry failure: " << e.what();
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Each fixture is imported once for the rows that follow it.
TEST(SignatureDiscovery, FindsTheSignaturesOfTheMatchingAccounts) {
    // Rows that stop after the expected names take the defaults: no profile records and no
    // failure.
    struct Case {
        const char* fixture;
        std::string address;
        Names expected;
        int no_default_profile = 0;  // DEBUG records
        bool no_profile = false;
        const char* failure = nullptr;  // part of an ordinary failure's message
    };
    // The order of the expected names counts, since whole vectors are compared. Matching ignores
    // case beyond ASCII, and sharp s equals "ss", so both spellings of the Strasse address find
    // one signature. A domain must match whole: "@example" does not find example.com. A space
    // before or after a lone address is significant and prevents a match.
    const Case cases[] = {
        // Every profile, the one DefaultProfile names ("Work") first although "Alpha"
        // enumerates first.
        {"default_profile.reg", "someone@example.com", {"Work New", "Work Reply", "Alpha New"}},
        // No DefaultProfile: the first profile, "alpha" before "Beta" whatever the case.
        {"first_profile.reg", "someone@example.com", {"alpha New", "Beta New"}, 1},
        // The profile name is read from 16.0 only.
        {"profiles_15_only.reg", "someone@example.com", {}, 1, true},
        {"accounts_15_only.reg", "someone@example.com", {"Legacy"}},
        {"empty.reg", "someone@example.com", {}, 1, true},
        // A domain across two accounts of the company, not the private one of another
        // domain; the shared mailbox of the second profile; Outlook's defaults for every
        // account, the policy's over the user's, for every account matched.
        {"company.reg",
         "@example.com",
         {"Anna New", "Team", "Shared", "Company Default", "User Reply"}},
        {"company.reg",
         "anna.berg@example.com, @PRIVATE.example.org",
         {"Anna New", "Private", "Company Default", "User Reply"}},
        {"company.reg",
         "shared@example.com",
         {"Shared", "Anna New", "Company Default", "User Reply"}},
        {"company.reg", "@example", {}},
        {"company.reg", ",,", {}},
        {"company.reg", "nobody@example.com", {}},
        // A nameless first account, accounts with one signature each, a repeated name.
        {"accounts.reg", "multi@example.com", {"Multi Reply", "Multi New", "Multi Last"}},
        {"accounts.reg", "binary@example.com", {"Bin New", "Bin Reply"}},
        {"accounts.reg", "plain@example.com", {"Plain"}},
        {"accounts.reg",
         "stra\xC3\x9F"
         "e@example.com",
         {"Strasse"}},
        {"accounts.reg", "Strasse@Example.Com", {"Strasse"}},
        {"accounts.reg",
         "\xC3\xBCnal@EXAMPLE.COM",
         {"Gr\xC3\xBC\xC3\x9F"
          "e"}},
        {"accounts.reg", " plain@example.com", {}},
        {"accounts.reg", "plain@example.com ", {}},
        {"accounts.reg", "nobody@example.com", {}},
        {"accounts.reg", "", {}},
        {"accounts.reg", " \t\xE3\x80\x80", {}},
        {"bad_name_type.reg",
         "someone@example.com",
         {},
         0,
         false,
         "Unknown type 2 found for Outlook Account Name"},
        {"bad_signature_type.reg",
         "someone@example.com",
         {},
         0,
         false,
         "Unknown type 4 found for Outlook New Signature"},
        {"odd_binary.reg", "someone@example.com", {}, 0, false, "odd"},
    };
    std::optional<test::RegistryFixture> registry;
    std::string loaded;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " / '" + c.address + "'");
        // Rows of one fixture must stay adjacent to share an import; a fixture that returns later
        // is simply imported again.
        if (loaded != c.fixture) {
            registry.reset();
            registry.emplace(c.fixture);
            loaded = c.fixture;
        }
        // A new capture for each row keeps the counts below from including records of earlier
        // rows.
        test::LogCapture log;
        try {
            RunContext ctx;
            ctx.registry = registry->root();
            EXPECT_EQ(find_assigned_signatures(ctx, c.address).assigned, c.expected);
            // Runs only if discovery returned, so a row that expects a failure is caught here.
            EXPECT_EQ(c.failure, nullptr) << "no failure";
        } catch (const RegistryError& e) {
            ADD_FAILURE() << "a registry failure escaped: " << e.what();
        } catch (const Failure& e) {
            // An assertion, not an expectation, because the search below would be handed a null
            // pointer; it ends the whole test, later rows included.
            ASSERT_NE(c.failure, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
        }
        EXPECT_EQ(log.count(Level::Debug, kNoDefaultProfile), c.no_default_profile);
        EXPECT_EQ(log.count(Level::Info, kNoProfile), c.no_profile ? 1 : 0);
        // Blank covers ideographic space and a list of nothing but commas. ",," has three empty
        // parts yet must give one record, not three.
        const bool blank = c.address.empty() || c.address == " \t\xE3\x80\x80" || c.address == ",,";
        EXPECT_EQ(log.count(Level::Debug, kEmptyAddress), blank ? 1 : 0);
        // The names the records have always shown, from before the functions were renamed.
        for (const auto& entry : log.entries()) {
            EXPECT_EQ(entry.function, entry.message == kNoDefaultProfile
                                          ? "_get_profile_name"
                                          : "_find_signatures_for_email")
                << entry.message;
        }
    }
}

using SignatureListing = SignatureFolderTest;

TEST_F(SignatureListing, KeepsAssignedSignaturesWithAllThreeRenditions) {
    // "CaseDiffers" is complete on disk but assigned as "casediffers", and "Unassigned" has no
    // registry entry. Neither may be listed or logged.
    for (const char* base : {"Complete", "CaseDiffers", "Second", "Unassigned"}) {
        for (const char* ext : kExtensions) touch(std::string(base) + ext);
    }
    fs::create_directory(signatures_ / "Complete_files");
    // Entries without an extension are passed over, whatever their name.
    fs::create_directory(signatures_ / "NoRtf");
    fs::create_directory(signatures_ / "NoRtf_files");
    // Two of three renditions exist, which leads to the two error records expected below.
    touch("NoRtf.htm");
    touch("NoRtf.txt");
    // Up to its last dot this name is "Second.txt", which is not an assigned signature, so it must
    // neither be listed nor spoil "Second".
    touch("Second.txt.bak");
    test::RegistryFixture registry("accounts.reg");
    test::LogCapture log;

    // Registry names: Complete, NoRtf, casediffers, Second.
    Names listed;
    for (const Signature& signature :
         discover_signatures(with(registry), "list@example.com").signatures) {
        listed.push_back(signature.name);
        for (std::size_t i = 0; i < kFormats.size(); ++i)
            EXPECT_EQ(signature.path(i), ctx_.signatures_folder + signature.name + kExtensions[i]);
    }

    // Directory iteration has no specified order, so the expected order is taken from walking the
    // same folder instead of from the registry or the alphabet.
    Names in_folder_order;
    for (const auto& entry : fs::directory_iterator(signatures_)) {
        const std::string name = platform::path_to_utf8(entry.path().filename());
        // A name without a dot, such as "Complete_files", is kept whole, because substr then
        // receives npos as its length.
        const std::string base = name.substr(0, name.rfind('.'));
        // Three renditions share a base, so only the first one met adds it.
        if ((base == "Complete" || base == "Second") &&
            std::find(in_folder_order.begin(), in_folder_order.end(), base) ==
                in_folder_order.end()) {
            in_folder_order.push_back(base);
        }
    }
    EXPECT_EQ(listed, in_folder_order);
    EXPECT_EQ(
        log.count(Level::Error, "Not all required files found for Signature 'NoRtf'. Continuing."),
        2);
    // The total shows that nothing else was logged, neither for the entries without an extension
    // nor for the complete signatures left out.
    EXPECT_EQ(log.entries().size(), 2u);
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.function, "_list_signatures");
}

// The address starts with a capital U umlaut while the discovery test finds the same signature
// with a small one, so case folding and the file name comparison are both exercised on non-ASCII
// text.
TEST_F(SignatureListing, NonAsciiNamesMatchTheFilesOnDisk) {
    for (const char* ext : kExtensions)
        touch(std::string("Gr\xC3\xBC\xC3\x9F"
                          "e") +
              ext);
    test::RegistryFixture registry("accounts.reg");
    const std::vector<Signature> listed =
        discover_signatures(with(registry), "\xC3\x9Cnal@example.com").signatures;
    // Stops here on a wrong count, since the next check reads the first element.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name,
              "Gr\xC3\xBC\xC3\x9F"
              "e");
}

TEST_F(SignatureListing, UnreadableFolderIsPassedOn) {
    // Replaces the folder set by the fixture with one that was never created, keeping the trailing
    // separator because paths are formed by plain concatenation.
    ctx_.signatures_folder =
        platform::path_to_utf8(scratch_.path() / "missing") + platform::path_separator();
    test::RegistryFixture registry("accounts.reg");
    // This address has a signature assigned in accounts.reg, so the failure cannot be confused
    // with a search that matched no account.
    EXPECT_THROW(discover_signatures(with(registry), "plain@example.com"), Failure);
}

}  // namespace
}  // namespace brimlox
