// The platform's write-back of a rendition (platform/file_contents), on real files: the
// atomic replacement and the cases written in place.
#include "file_contents.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "codepage.hpp"
#include "document_codecs.hpp"
#include "lines_support.hpp"
#include "platform.hpp"
#include "platform/file_attributes.hpp"
#include "unicode.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::failure_message;
using test::lines;
using test::read_bytes;
using test::ScratchFolder;
using test::write_bytes;
using test::write_document;

// Tells the systems apart at run time by the path separator, so both branches of a test are
// compiled everywhere.
bool on_windows() { return std::string(platform::path_separator()) == "\\"; }

// Lists the entries directly in the folder, without descending. A set is used because directory
// iteration has no fixed order. Comparing the whole set also reveals a leftover temporary file,
// whatever its name.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(platform::path_to_utf8(e.path().filename()));
    return names;
}

// The atomic write-back, on real files.
class WriteBack : public ::testing::Test {
  protected:
    // The order of these members matters: file is built from dir, and path from file.
    ScratchFolder dir{"wb"};
    fs::path file = dir / "Sig.txt";
    std::string path = platform::path_to_utf8(file);
    void SetUp() override { write_bytes(file, "old\r\n"); }
    // Gives back the rights that tests take away, so that the scratch folder can be deleted. It
    // runs before dir is destroyed, also after a failed or skipped test. The error code overloads
    // keep a failure here from throwing.
    void TearDown() override {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path(), ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
};

TEST_F(WriteBack, ReplacesTheContentsAndLeavesNoTemporaryFile) {
    test::LogCapture log;
    write_document(path, lines({"new\n", "\xC3\x9F"}), TextEncoding::Utf16BE);
    EXPECT_EQ(read_bytes(file),
              encode_document(lines({"new\n", "\xC3\x9F"}), TextEncoding::Utf16BE));
    // An empty list is valid and leaves a file of zero bytes, not a missing file.
    write_document(path, {}, TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    EXPECT_TRUE(log.entries().empty()) << "the atomic path says nothing";
}

TEST_F(WriteBack, TemporaryFileLeftByAnInterruptedWriteIsTakenAway) {
    // What a write killed between making its temporary file and the rename leaves behind.
    write_bytes(dir / "~Sig.txt.tmp", "half writ");
    // The leftover has the name "~Sig.txt.tmp", and its presence must neither block the write nor
    // let its bytes reach the result.
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
}

TEST_F(WriteBack, UnencodableCharacterLeavesTheFileAsItWas) {
    // The three bytes are U+4E2D in UTF-8. The write must fail before the file is touched, which
    // the old bytes and the lack of a second name below confirm.
    const std::string message = failure_message(
        [&] { write_document(path, lines({"\xE4\xB8\xAD"}), TextEncoding::CodePage); });
    // The code page number is asked for at run time because it depends on the machine.
    EXPECT_EQ(message, format_message(kNoMappingMessage, "U+4E2D", codepage::number()));
    EXPECT_EQ(read_bytes(file), "old\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
}

// A file made read-only (administrators do it so that users cannot edit a signature) is
// replaced all the same and stays read-only: through the rename, and in place where the
// file has a second name.
TEST_F(WriteBack, ReadOnlyFileIsReplacedAndStaysReadOnly) {
    constexpr auto kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::path other = dir / "Other.txt";
    // The order matters: the second name made in the second pass stays in the folder, so the pass
    // with one name must come first.
    for (const bool second_name : {false, true}) {
        SCOPED_TRACE(second_name ? "a file with a second name" : "a file of one name");
        if (second_name) fs::create_hard_link(file, other);
        fs::permissions(file, kWrite, fs::perm_options::remove);
        test::LogCapture log;
        write_document(path, lines({second_name ? "linked\n" : "new\n"}), TextEncoding::CodePage);
        EXPECT_EQ(read_bytes(file), second_name ? "linked\r\n" : "new\r\n");
        // All three write bits must still be off, so a write that lifts the protection has to put
        // it back.
        EXPECT_EQ(fs::status(file).permissions() & kWrite, fs::perms::none);
        const std::set<std::string> names = second_name
                                                ? std::set<std::string>{"Other.txt", "Sig.txt"}
                                                : std::set<std::string>{"Sig.txt"};
        EXPECT_EQ(names_in(dir.path()), names);
        // Only the write in place is reported; the replacement through a rename is silent.
        const std::size_t warnings = second_name ? 1 : 0;
        EXPECT_EQ(log.entries().size(), warnings);
        if (second_name) {
            // The second name is the same file: it holds the new bytes too.
            EXPECT_EQ(read_bytes(other), "linked\r\n");
        }
        // Makes the file writable again, so that the next pass starts from an ordinary file and
        // takes the protection away itself.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(WriteBack, FileHeldOpenByAReaderIsStillWritten) {
    test::LogCapture log;
    // The stream stays open across the write, which is the condition under test.
    std::ifstream reader(file, std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    reader.close();
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    // Windows: the reader did not share the file's deletion, so no rename could replace it.
    if (on_windows()) {
        // The in-place write must be logged with its reason, and exactly once.
        EXPECT_EQ(log.count(Level::Warning,
                            format_message(platform::kWroteInPlaceMessage, path,
                                           "another program holds it open without sharing "
                                           "its deletion")),
                  1);
    } else {
        // Elsewhere an open reader does not hinder a rename, so the atomic path is taken and
        // nothing is logged.
        EXPECT_TRUE(log.entries().empty());
    }
}

TEST_F(WriteBack, OldContentsStayWholeForAReaderDuringTheReplacement) {
    if (on_windows()) GTEST_SKIP() << "an open file cannot be renamed over on Windows";
    std::ifstream reader(file, std::ios::binary);
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // The bytes are read only after the write. The open stream still refers to the old file, while
    // the name already leads to the new one. A write in place would show the new bytes here.
    const std::string seen((std::istreambuf_iterator<char>(reader)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old\r\n");
    EXPECT_EQ(read_bytes(file), "new\r\n");
}

TEST_F(WriteBack, KeepsPermissions) {
    const fs::perms modes[] = {
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
            fs::perms::others_write};
    for (const fs::perms mode : modes) {
        fs::permissions(file, mode);
        // Read back rather than taken from mode, because a system may not be able to store every
        // bit. What has to survive is what the file really had.
        const fs::perms before = fs::status(file).permissions();
        write_document(path, lines({"new"}), TextEncoding::CodePage);
        EXPECT_EQ(fs::status(file).permissions(), before);
        EXPECT_EQ(read_bytes(file), "new");
    }
}

TEST_F(WriteBack, KeepsWindowsAttributes) {
    // An empty result means that the system has no such attributes, and the test has nothing to
    // check.
    const auto before = test::file_attributes(file);
    if (!before) GTEST_SKIP() << "no file attributes on this system";
    const std::uint32_t wanted = test::kAttributeHidden | test::kAttributeSystem;
    ASSERT_TRUE(test::set_file_attributes(file, *before | wanted));
    // Setting attributes can succeed without the file system storing them, so they are read back
    // before the write is judged by them.
    if ((test::file_attributes(file).value_or(0) & wanted) != wanted)
        GTEST_SKIP() << "this file system does not keep the attributes";
    write_document(path, lines({"new"}), TextEncoding::CodePage);
    // Only the two attributes set above are compared; others may differ after a write.
    EXPECT_EQ(test::file_attributes(file).value_or(0) & wanted, wanted);
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    test::set_file_attributes(file, *before);
}

TEST_F(WriteBack, SymbolicLinkStaysAndItsTargetIsReplaced) {
    if (on_windows()) GTEST_SKIP() << "symbolic links need privileges on Windows";
    fs::create_directory(dir / "real");
    write_bytes(dir / "real" / "Sig.txt", "old\r\n");
    // The link takes the place of the file made in SetUp, and creating it would fail while that
    // name exists.
    fs::remove(file);
    // The relative target is resolved from the folder of the link, not from the current directory.
    fs::create_symlink(fs::path("real") / "Sig.txt", file);
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // symlink_status looks at the link itself. A rename onto the link's own name would have turned
    // it into a regular file and left the target with the old bytes.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(read_bytes(dir / "real" / "Sig.txt"), "new\r\n");
    // The target's folder must be free of temporary files too.
    EXPECT_EQ(names_in(dir / "real"), std::set<std::string>{"Sig.txt"});
}

TEST_F(WriteBack, HardLinkedFileIsWrittenInPlaceAndSaysSo) {
    fs::create_hard_link(file, dir / "Other.txt");
    test::LogCapture log;
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    // Read through the other name: a rename would have given Sig.txt a new file and left this name
    // with "old\r\n".
    EXPECT_EQ(read_bytes(dir / "Other.txt"), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"Other.txt", "Sig.txt"}));
    // Stops the test if there is no entry, since the first one is indexed below.
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.count(Level::Warning,
                        format_message(platform::kWroteInPlaceMessage, path,
                                       "it has more than one name (hard links), and a new file "
                                       "would part them")),
              1);
    // Under the name of the write itself, as the record has always shown it.
    EXPECT_EQ(log.entries()[0].function, "write_in_place");
}

TEST_F(WriteBack, FolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
    // Without write permission on the folder no new name can be made in it, but an existing file
    // can still be written under its own permissions.
    fs::permissions(dir.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // The rest needs a folder that really refuses new files; a superuser, for example, could make
    // them regardless.
    BRIMLOX_SKIP_IF_PERMISSIONS_IGNORED(dir / "probe");
    test::LogCapture log;
    write_document(path, lines({"new\n"}), TextEncoding::CodePage);
    EXPECT_EQ(read_bytes(file), "new\r\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Sig.txt"});
    ASSERT_EQ(log.entries().size(), 1u);
    const std::string said = format_message(platform::kWroteInPlaceMessage, path,
                                            "its folder lets no temporary file be made (");
    EXPECT_EQ(log.entries()[0].level, Level::Warning);
    // Only the start of the message is compared, up to the opening bracket, and the text after it
    // is left open. rfind with position 0 succeeds only if the message begins with the expected
    // text.
    EXPECT_EQ(log.entries()[0].message.rfind(said, 0), 0u) << log.entries()[0].message;
}

TEST_F(WriteBack, MissingFileIsMade) {
    write_document(platform::path_to_utf8(dir / "New.txt"), lines({"a\n"}),
                   TextEncoding::Utf8WithMark);
    // The literal is split because a hexadecimal escape takes in all hex digits that follow:
    // written as one, the "a" would become part of the last escape. The mark comes first, and the
    // newline is stored as CR LF.
    EXPECT_EQ(read_bytes(dir / "New.txt"),
              "\xEF\xBB\xBF"
              "a\r\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"New.txt", "Sig.txt"}));
}

}  // namespace
}  // namespace brimlox
