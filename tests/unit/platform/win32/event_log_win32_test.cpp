// The inserts as ReportEventW gets them: UTF-16, and cut where the log would refuse them.
#include <gtest/gtest.h>

#include "event_log_win32.hpp"

namespace brimlox::platform {
namespace {

TEST(EventLog, InsertsAreUtf16AndLongOnesAreCutBeforeAPair) {
    const std::string long_names(kEventInsertUnits + 10, 'a');
    // A character above U+FFFF where the cut falls: its pair goes whole, or not at all.
    const std::string pair_at_cut = std::string(kEventInsertUnits - 2, 'b') + "\xF0\x9F\x93\xA7z";
    const std::vector<std::wstring> strings =
        event_strings({"Grüße, 名前", "", "bad \xFF byte", long_names, pair_at_cut,
                       std::string(kEventInsertUnits, 'c')});
    ASSERT_EQ(strings.size(), 6u);
    EXPECT_EQ(strings[0], L"Gr\u00fc\u00dfe, \u540d\u524d");
    EXPECT_EQ(strings[1], L"");
    EXPECT_EQ(strings[2], L"bad \uFFFD byte");
    EXPECT_EQ(strings[3], std::wstring(kEventInsertUnits - 1, L'a') + L"\u2026");
    EXPECT_EQ(strings[4], std::wstring(kEventInsertUnits - 2, L'b') + L"\u2026");
    EXPECT_EQ(strings[5], std::wstring(kEventInsertUnits, L'c'));  // at the limit: whole
}

}  // namespace
}  // namespace brimlox::platform
