/*
 * Checks the log files as they stand on the disk: when they rotate, how backups are numbered, how
 * characters are encoded, and what `init_logger` sets up. Tests log into scratch folders and read
 * the files back while the sink is still attached, so a record must have reached the file when
 * `log` returns. The size tests work out a record's length in bytes themselves, to land exactly on
 * or just below the limit.
 */
#include "logger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "errors.hpp"
#include "log_setup.hpp"
#include "log_sinks.hpp"
#include "platform.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchFolder;
using test::write_bytes;

// One or two bytes depending on the platform, so it is counted in `record_size` by its length.
const std::string kLineEnd = platform::text_line_end();

// The bytes one record takes in a file: the formatted line and its line end.
std::size_t record_size(const std::string& function, const std::string& message) {
    // "YYYY-MM-DD HH:MM:SS,mmm <pid> [INFO] function: message"
    return 23 + 2 + std::to_string(platform::process_id()).size() + 2 + 6 + 1 + function.size() +
           2 + message.size() + kLineEnd.size();
}

// `+=` on a path appends text without a separator: "x.log" becomes "x.log.1", where `/` would give
// a child of "x.log".
fs::path numbered(const fs::path& file, int n) {
    auto p = file;
    p += "." + std::to_string(n);
    return p;
}

TEST(ParseLogLevel, AcceptsExactNamesOnly) {
    const std::pair<const char*, Level> known[] = {{"CRITICAL", Level::Critical},
                                                   {"ERROR", Level::Error},
                                                   {"WARNING", Level::Warning},
                                                   {"INFO", Level::Info},
                                                   {"DEBUG", Level::Debug}};
    for (const auto& [name, level] : known) EXPECT_EQ(parse_log_level(name), level) << name;
    // Neither case, surrounding spaces nor short forms are forgiven. The message repeats the input
    // as given, so for "" it starts with the space before "is".
    for (const char* bad : {"debug", "Info", "WARN", "", " ERROR"}) {
        try {
            parse_log_level(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Failure& f) {
            EXPECT_EQ(std::string(f.what()), std::string(bad) + " is not a valid logging level");
        }
    }
}

TEST(RotatingFileSink, RotatesBeforeARecordThatReachesTheLimitExactly) {
    ScratchFolder dir("rot");
    const fs::path file = dir / "x.log";
    const std::string message = "hello";
    // For "f" and "hello" this is 42 bytes plus the digits of the process id and the line end. The
    // sum holds for INFO records only, as the 6 stands for "[INFO]".
    const std::size_t one = record_size("f", message);
    Logger logger("rotation-exact");
    logger.set_level(Level::Debug);
    // One byte short of the limit after the record: no rotation.
    write_bytes(file, std::string(kLogFileMaxBytes - one - 1, 'a'));
    // The sink is made after the file is filled, so it has to append and count the bytes already
    // there.
    logger.add_sink(std::make_unique<RotatingFileSink>(file, kLogFileMaxBytes, 5, Level::Debug));
    logger.log(Level::Info, "f", message);
    EXPECT_EQ(fs::file_size(file), kLogFileMaxBytes - 1);
    EXPECT_FALSE(fs::exists(numbered(file, 1)));
    // Exactly at the limit after the record: the file rotates first.
    logger.clear_sinks();
    // The old sink is gone before its file is overwritten. Now old bytes plus record make exactly
    // `kLogFileMaxBytes`, which already counts as too large.
    write_bytes(file, std::string(kLogFileMaxBytes - one, 'b'));
    logger.add_sink(std::make_unique<RotatingFileSink>(file, kLogFileMaxBytes, 5, Level::Debug));
    logger.log(Level::Info, "f", message);
    // ASSERT, because `fs::file_size` throws when the file is missing.
    ASSERT_TRUE(fs::exists(numbered(file, 1)));
    EXPECT_EQ(fs::file_size(numbered(file, 1)), kLogFileMaxBytes - one);
    EXPECT_EQ(fs::file_size(file), one);
    const std::string text = read_bytes(file);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} <\d+> \[INFO\] f: hello\r?\n)")))
        << text;
}

TEST(RotatingFileSink, KeepsFiveBackupsNewestFirstAfterSixRotations) {
    ScratchFolder dir("six");
    const fs::path file = dir / "x.log";
    Logger logger("rotation-six");
    logger.set_level(Level::Debug);
    // A record has over 600 bytes and stays under 1000, while two would exceed 1200. Seven records
    // thus cause six rotations, one more than the five backups can hold.
    const std::size_t limit = 1000;
    logger.add_sink(std::make_unique<RotatingFileSink>(file, limit, 5, Level::Debug));
    // Each record is large enough that two never share a file: every record after the first
    // rotates.
    const std::string filler(600, 'x');
    for (int i = 0; i <= 6; ++i)
        logger.log(Level::Info, "f", "record " + std::to_string(i) + " " + filler);
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(fs::exists(numbered(file, n))) << n;
        // file.1 holds record 5, ..., file.5 holds record 1; record 0 is gone.
        EXPECT_NE(read_bytes(numbered(file, n)).find("record " + std::to_string(6 - n) + " "),
                  std::string::npos)
            << n;
    }
    EXPECT_FALSE(fs::exists(numbered(file, 6)));
    EXPECT_NE(read_bytes(file).find("record 6 "), std::string::npos);
}

TEST(RotatingFileSink, WritesCharactersTheCodePageLacksAsEscapes) {
    ScratchFolder dir("esc");
    const fs::path file = dir / "x.log";
    Logger logger("escapes");
    logger.set_level(Level::Debug);
    logger.add_sink(std::make_unique<RotatingFileSink>(file, kLogFileMaxBytes, 5, Level::Debug));
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // and "\x9Fe" would be read as one number.
    logger.log(Level::Warning, "f",
               "user \xE4\xB8\xAD\xE6\x96\x87 Stra\xC3\x9F"
               "e");
    const std::string text = read_bytes(file);
    // ß is in the code page and becomes the single byte DF; the two Chinese characters are not and
    // appear as their code points in hex.
    EXPECT_NE(text.find("[WARNING] f: user \\u{4E2D}\\u{6587} Stra\xDF"
                        "e"),
              std::string::npos)
        << text;
}

TEST(InitLogger, CreatesMissingFolderAndAddsFileThenConsoleSink) {
    ScratchFolder dir("init");
    const std::string file = platform::path_to_utf8(dir / "a" / "b" / "t.log");
    Logger& logger = init_logger("init-test", file, "Test App", "DEBUG", "WARNING");
    EXPECT_EQ(logger.sink_count(), 2u);
    // Compares addresses: the name must lead to the very same logger, sinks included, not to an
    // equal one.
    EXPECT_EQ(&logger, &get_logger("init-test"));
    logger.log(Level::Debug, "probe", "only in the file");
    const std::string text = read_bytes(platform::to_path(file));
    EXPECT_NE(text.find("[INFO] init_logger: ******************** Test App. Logging Started "
                        "********************"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[DEBUG] probe: only in the file"), std::string::npos);
    // The logger is found by name and outlives this test, so its sinks are removed before the
    // scratch folder goes out of scope.
    logger.clear_sinks();
}

}  // namespace
}  // namespace brimlox
