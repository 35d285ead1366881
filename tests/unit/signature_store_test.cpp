#include "signature_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "errors.hpp"
#include "file_reports.hpp"
#include "platform.hpp"
#include "registry_fixture.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The renditions' extensions, from the format table.
constexpr std::array<const char*, kFormats.size()> kExtensions = [] {
    std::array<const char*, kFormats.size()> extensions{};
    for (std::size_t i = 0; i < kFormats.size(); ++i) extensions[i] = kFormats[i].extension;
    return extensions;
}();

constexpr const char* kNoDefaultProfile =
    "No Default Profile found. Picking the first available profile";
constexpr const char* kNoRegistryEntry =
    "No Outlook registry entry found for default user. Will not match Signatures.";
constexpr const char* kEmptyAddress = "Empty email address provided. Will not match Signatures.";
constexpr const char* kLeftoverBackup = "Previous backup encountered. Will remove it now.";

bool is_windows() { return std::string(platform::path_separator()) == "\\"; }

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
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const RegistryError& e) {
            ADD_FAILURE() << "a registry failure: " << e.what();
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Each fixture is imported once for the rows that follow it.
TEST(SignatureDiscovery, FindsTheSignaturesOfTheMatchingAccounts) {
    struct Case {
        const char* fixture;
        std::string address;
        Names expected;
        int no_default_profile = 0;  // DEBUG records
        bool no_registry_entry = false;
        const char* failure = nullptr;  // part of an ordinary failure's message
    };
    const Case cases[] = {
        // DefaultProfile names "Work" although "Alpha" enumerates first.
        {"default_profile.reg", "someone@example.com", {"Work New", "Work Reply"}},
        // No DefaultProfile: the first profile, "alpha" before "Beta" whatever the case.
        {"first_profile.reg", "someone@example.com", {"alpha New"}, 1},
        // The profile name is read from 16.0 only.
        {"profiles_15_only.reg", "someone@example.com", {}, 2, true},
        {"accounts_15_only.reg", "someone@example.com", {"Legacy"}},
        {"empty.reg", "someone@example.com", {}, 2, true},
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
        if (loaded != c.fixture) {
            registry.reset();
            registry.emplace(c.fixture);
            loaded = c.fixture;
        }
        test::LogCapture log;
        try {
            RunContext ctx;
            ctx.registry = registry->root();
            EXPECT_EQ(find_signatures_for_address(ctx, c.address), c.expected);
            EXPECT_EQ(c.failure, nullptr) << "no failure";
        } catch (const RegistryError& e) {
            ADD_FAILURE() << "a registry failure escaped: " << e.what();
        } catch (const Failure& e) {
            ASSERT_NE(c.failure, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
        }
        EXPECT_EQ(log.count(Level::Debug, kNoDefaultProfile), c.no_default_profile);
        EXPECT_EQ(log.count(Level::Error, kNoRegistryEntry), c.no_registry_entry ? 1 : 0);
        const bool blank = c.address.empty() || c.address == " \t\xE3\x80\x80";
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

// A run context whose signature and backup folders are in a scratch folder.
class SignatureFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string sep = platform::path_separator();
        signatures_ = scratch_.path() / "Signatures";
        backup_ = scratch_.path() / "BrimloxSignatureBackup";
        fs::create_directory(signatures_);
        ctx_.temp_folder = scratch_.str();
        ctx_.signatures_folder = platform::path_to_utf8(signatures_) + sep;
        ctx_.backup_folder = platform::path_to_utf8(backup_) + sep;
    }

    // The context with the fixture's registry.
    const RunContext& with(const test::RegistryFixture& registry) {
        ctx_.registry = registry.root();
        return ctx_;
    }

    void touch(const std::string& name, const std::string& bytes = "x") {
        test::write_bytes(signatures_ / platform::to_path(name), bytes);
    }

    test::ScratchFolder scratch_{"store"};
    fs::path signatures_;
    fs::path backup_;
    RunContext ctx_;
};

using SignatureListing = SignatureFolderTest;

TEST_F(SignatureListing, KeepsAssignedSignaturesWithAllThreeRenditions) {
    for (const char* base : {"Complete", "CaseDiffers", "Second", "Unassigned"}) {
        for (const char* ext : kExtensions) touch(std::string(base) + ext);
    }
    fs::create_directory(signatures_ / "Complete_files");
    // Entries without an extension are passed over, whatever their name.
    fs::create_directory(signatures_ / "NoRtf");
    fs::create_directory(signatures_ / "NoRtf_files");
    touch("NoRtf.htm");
    touch("NoRtf.txt");
    touch("Second.txt.bak");
    test::RegistryFixture registry("accounts.reg");
    test::LogCapture log;

    // Registry names: Complete, NoRtf, casediffers, Second.
    const Names listed = list_signatures(with(registry), "list@example.com");

    Names in_folder_order;
    for (const auto& entry : fs::directory_iterator(signatures_)) {
        const std::string name = platform::path_to_utf8(entry.path().filename());
        const std::string base = name.substr(0, name.rfind('.'));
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
    EXPECT_EQ(log.entries().size(), 2u);
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.function, "_list_signatures");
}

TEST_F(SignatureListing, NonAsciiNamesMatchTheFilesOnDisk) {
    for (const char* ext : kExtensions)
        touch(std::string("Gr\xC3\xBC\xC3\x9F"
                          "e") +
              ext);
    test::RegistryFixture registry("accounts.reg");
    EXPECT_EQ(list_signatures(with(registry), "\xC3\x9Cnal@example.com"), Names{"Gr\xC3\xBC\xC3\x9F"
                                                                                "e"});
}

TEST_F(SignatureListing, UnreadableFolderIsPassedOn) {
    ctx_.signatures_folder =
        platform::path_to_utf8(scratch_.path() / "missing") + platform::path_separator();
    test::RegistryFixture registry("accounts.reg");
    EXPECT_THROW(list_signatures(with(registry), "plain@example.com"), Failure);
}

// A signature "Work" from fixtures/signatures, its files dated back so that a copy
// that does not keep times shows.
class SignatureBackup : public SignatureFolderTest {
  protected:
    void SetUp() override {
        SignatureFolderTest::SetUp();
        const fs::path source = fs::path("fixtures") / "signatures";
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const fs::path target = signatures_ / entry.path().lexically_relative(source);
            if (entry.is_directory()) {
                fs::create_directory(target);
            } else if (entry.path().filename() != ".gitattributes") {
                fs::copy_file(entry.path(), target);
            }
        }
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
        int n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(signatures_)) {
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), old - std::chrono::hours(++n));
        }
    }

    // Every file below `dir`: relative path -> (bytes, time).
    static std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(
        const fs::path& dir) {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            files[entry.path().lexically_relative(dir).generic_string()] = {
                test::read_bytes(entry.path()), fs::last_write_time(entry.path())};
        }
        return files;
    }
};

TEST_F(SignatureBackup, CopiesRenditionsAndSupportFolderKeepingTimes) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    back_up_signature(ctx_, "Work");
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(backup_), before);
    if (!is_windows()) {
        EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(SignatureBackup, LeftoverBackupIsRemovedWithAWarning) {
    fs::create_directories(backup_ / "Old_files");
    test::write_bytes(backup_ / "Old.txt", "left by a process that died");
    test::write_bytes(backup_ / "Old_files" / "image001.png", "old");
    test::LogCapture log;
    back_up_signature(ctx_, "Work");
    EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
    ASSERT_EQ(log.entries().size(), 1u);
    // The name the record has always shown, from before the function was renamed.
    EXPECT_EQ(log.entries()[0].function, "_backup_signature");
    EXPECT_EQ(snapshot(backup_), snapshot(signatures_));
}

// A backup that is not complete is only logged and removed: restored, it would put back
// part of the signature over the rest.
TEST_F(SignatureBackup, IncompleteBackupIsLoggedAndRemoved) {
    struct Case {
        const char* remove;  // below the signature folder
        std::vector<std::string> backed_up;
        std::string named;  // in the message
        Level level;
        std::string message;
        bool complete;
    };
    const Case cases[] = {
        // Signatures made by scripts often have no support folder: nothing is wrong.
        {"Work_files", {"Work.htm", "Work.rtf", "Work.txt"}, "Work_files", Level::Debug,
         "Signature 'Work' has no support folder ", true},
        {"Work.htm", {}, "Work.htm", Level::Error,
         "Failed to create backup of Signature 'Work'. With error: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remove);
        fs::remove_all(backup_);
        fs::rename(signatures_ / c.remove, scratch_.path() / "aside");
        test::LogCapture log;
        EXPECT_EQ(back_up_signature(ctx_, "Work"), c.complete);
        fs::rename(scratch_.path() / "aside", signatures_ / c.remove);
        EXPECT_EQ(fs::exists(backup_), c.complete);

        ASSERT_EQ(log.entries().size(), 1u);
        const auto& entry = log.entries()[0];
        EXPECT_EQ(entry.level, c.level);
        EXPECT_EQ(entry.message.rfind(c.message, 0), 0u) << entry.message;
        EXPECT_NE(entry.message.find(ctx_.signatures_folder + c.named), std::string::npos)
            << entry.message;
        std::vector<std::string> backed_up;
        if (c.complete) {
            for (const auto& [name, file] : snapshot(backup_)) backed_up.push_back(name);
        }
        EXPECT_EQ(backed_up, c.backed_up);
    }
}

TEST(SupportFolderLink, FolderPartOfTheFileListLink) {
    struct Case {
        const char* html;
        std::optional<std::string> folder;
    };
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

// A signature saved by a German Word: its support folder is "<name>-Dateien", and the
// name in the link is percent-encoded in the code page.
TEST_F(SignatureBackup, SupportFolderNamedByTheSignaturesLinkIsBackedUpAndRestored) {
    const std::string name = "Anna M\xC3\xBCller";
    const fs::path folder = signatures_ / platform::to_path(name + "-Dateien");
    fs::create_directory(folder);
    test::write_bytes(folder / "filelist.xml", "<xml/>");
    test::write_bytes(folder / "image001.png", "\x89PNG");
    test::write_bytes(signatures_ / platform::to_path(name + ".htm"),
                      "<html><head><link rel=File-List href=\"Anna%20M%FCller-Dateien/"
                      "filelist.xml\"></head><body></body></html>");
    test::write_bytes(signatures_ / platform::to_path(name + ".txt"), "Anna");
    test::write_bytes(signatures_ / platform::to_path(name + ".rtf"), "{\\rtf1 Anna\\par}");
    EXPECT_EQ(support_folder_name(ctx_, name), name + "-Dateien");
    // A link to a folder that is not there: the default name.
    EXPECT_EQ(support_folder_name(ctx_, "Work"), "Work_files");

    const auto before = snapshot(signatures_);
    test::LogCapture log;
    back_up_signature(ctx_, name);
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_TRUE(fs::exists(backup_ / platform::to_path(name + "-Dateien") / "image001.png"));

    test::replace_bytes(folder / "image001.png", "changed");
    test::write_bytes(folder / "added.png", "added");
    test::replace_bytes(signatures_ / platform::to_path(name + ".txt"), "changed");
    restore_backup(ctx_);
    EXPECT_TRUE(log.entries().empty()) << log.entries()[0].message;
    EXPECT_EQ(snapshot(signatures_), before);
}

TEST_F(SignatureBackup, FailureToCreateTheBackupFolderIsOnlyLogged) {
    ctx_.backup_folder =
        platform::path_to_utf8(scratch_.path() / "missing" / "Backup") + platform::path_separator();
    test::LogCapture log;
    back_up_signature(ctx_, "Work");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].message.rfind("Failed to create backup of Signature 'Work'.", 0),
              0u);
}

TEST_F(SignatureBackup, RestoreUndoesChangedAndAddedFiles) {
    const auto before = snapshot(signatures_);
    back_up_signature(ctx_, "Work");
    test::replace_bytes(signatures_ / "Work.txt", "rewritten");
    test::replace_bytes(signatures_ / "Work_files" / "filelist.xml", "rewritten");
    test::write_bytes(signatures_ / "Work_files" / "added.png", "added after the backup");
    test::LogCapture log;
    restore_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
}

TEST_F(SignatureBackup, RestoreBringsBackWhatWasDeleted) {
    const auto before = snapshot(signatures_);
    back_up_signature(ctx_, "Work");
    fs::remove_all(signatures_ / "Work_files");
    fs::remove(signatures_ / "Work.rtf");
    restore_backup(ctx_);
    EXPECT_EQ(snapshot(signatures_), before);
}

// The files are changed after the backup as the tool changes them: each replaced by a new
// file (the backup may hold the old one under a further name).

// An entry that cannot be put back (here a folder stands where the .htm was) does not
// keep the entries after it from being restored; the restore says it is incomplete.
TEST_F(SignatureBackup, FailingEntryDoesNotStopTheRestore) {
    ASSERT_TRUE(back_up_signature(ctx_, "Work"));
    const auto before = snapshot(signatures_);
    for (const char* ext : kExtensions)
        test::replace_bytes(signatures_ / ("Work" + std::string(ext)), "failed update");
    test::write_bytes(signatures_ / "Work_files" / "added.png", "failed update");
    fs::remove(signatures_ / "Work.htm");
    fs::create_directory(signatures_ / "Work.htm");

    test::LogCapture log;
    EXPECT_FALSE(restore_backup(ctx_));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, Level::Error);
    EXPECT_EQ(
        log.entries()[0].message.rfind("Failed to restore backed up Signature. With error: ", 0),
        0u);
    EXPECT_NE(log.entries()[0].message.find("Work.htm"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(signatures_ / "Work.htm"));
    auto after = snapshot(signatures_);
    auto expected = before;
    expected.erase("Work.htm");
    EXPECT_EQ(after, expected);
    // The backup is still whole, to put back by hand.
    EXPECT_EQ(test::read_bytes(backup_ / "Work.htm"), before.at("Work.htm").first);
}

// Read-only renditions (administrators lock signatures so) stay read-only through the
// backup, the update and the restore, and their backup goes like any other.
TEST_F(SignatureBackup, ReadOnlyRenditionsStayReadOnlyThroughBackupAndRestore) {
    constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto read_only = [&](const char* ext) {
        return (fs::status(signatures_ / ("Work" + std::string(ext))).permissions() & kWrite) ==
               fs::perms::none;
    };
    for (const char* ext : kExtensions)
        fs::permissions(signatures_ / ("Work" + std::string(ext)), kWrite, fs::perm_options::remove);
    const auto before = snapshot(signatures_);
    BackupDetails details;
    {
        test::LogCapture log;
        ASSERT_TRUE(back_up_signature(ctx_, "Work", nullptr, nullptr, &details))
            << (log.entries().empty() ? details.failure : log.entries()[0].message);
    }
    // Written as the run writes them: a linked backup is the file's own further name.
    const auto staged = ctx_.fs().stage_files(log_written_in_place);
    for (const char* ext : kExtensions) {
        const std::string name = "Work" + std::string(ext);
        const bool linked = std::find(details.linked.begin(), details.linked.end(), name) !=
                            details.linked.end();
        staged->add(signature_file_path(ctx_, ext, "Work"), "updated", linked ? 1 : 0);
    }
    staged->commit(nullptr);
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the update";
    test::LogCapture log;
    EXPECT_TRUE(restore_backup(ctx_));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
    for (const char* ext : kExtensions) EXPECT_TRUE(read_only(ext)) << ext << " after the restore";
    EXPECT_TRUE(remove_backup(ctx_));
    EXPECT_FALSE(fs::exists(backup_));
    // Windows deletes no read-only file: the scratch folder could not go otherwise.
    for (const char* ext : kExtensions)
        fs::permissions(signatures_ / ("Work" + std::string(ext)), fs::perms::owner_write,
                        fs::perm_options::add);
}

TEST_F(SignatureBackup, WithoutBackupRestoreAndClearDoNothing) {
    const auto before = snapshot(signatures_);
    test::LogCapture log;
    restore_backup(ctx_);
    remove_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(snapshot(signatures_), before);
    EXPECT_FALSE(fs::exists(backup_));
}

TEST_F(SignatureBackup, ClearDeletesTheBackup) {
    back_up_signature(ctx_, "Work");
    ASSERT_TRUE(fs::is_directory(backup_));
    test::LogCapture log;
    remove_backup(ctx_);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(fs::exists(backup_));
}

// Another local user may plant a link at the backup folder's path in a shared /tmp.
TEST_F(SignatureBackup, LinkAtTheBackupFolderIsRemovedNeverFollowed) {
    if (is_windows()) GTEST_SKIP() << "the temporary directory is the user's own on Windows";
    const fs::path victim = scratch_.path() / "victim";
    fs::create_directory(victim);
    test::write_bytes(victim / "Work.txt", "someone else's file");
    const auto victim_before = snapshot(victim);
    const auto signatures_before = snapshot(signatures_);

    fs::create_directory_symlink(victim, backup_);
    {
        test::LogCapture log;
        restore_backup(ctx_);
        EXPECT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries().at(0).level, Level::Warning);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_)));
    EXPECT_EQ(snapshot(signatures_), signatures_before);

    fs::create_directory_symlink(victim, backup_);
    remove_backup(ctx_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_)));

    fs::create_directory_symlink(victim, backup_);
    {
        test::LogCapture log;
        back_up_signature(ctx_, "Work");
        EXPECT_EQ(log.count(Level::Warning, kLeftoverBackup), 1);
    }
    EXPECT_FALSE(fs::is_symlink(backup_));
    EXPECT_EQ(snapshot(backup_), signatures_before);
    EXPECT_EQ(fs::status(backup_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(snapshot(victim), victim_before);
}

}  // namespace
}  // namespace brimlox
