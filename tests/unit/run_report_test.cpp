// The report line per run, as one Import-Csv over a share of them reads the fleet.
#include "run_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "brimlox_version.h"
#include "platform.hpp"
#include "test_support.hpp"

namespace brimlox {
namespace {

namespace fs = std::filesystem;

TEST(RunReport, LineHoldsTheFieldsAndQuotesWhatNeedsIt) {
    struct Case {
        RunRequest request;
        RunOutcome outcome;
        std::string line;
    };
    RunOutcome updated;
    updated.code = 0;
    // Only the sizes of these lists reach the line, not the names: two updated, one unchanged and
    // none failed end it in ",0,2,1,0" after the exit code.
    updated.updated = {"Anna (new)", "Anna reply"};
    updated.unchanged = 1;
    RunOutcome failed;
    failed.code = 10;
    failed.failed = {"Anna reply"};
    const std::string v = BRIMLOX_VERSION;
    // The request holds the set path before the addresses, while the line puts the addresses
    // first.
    const Case cases[] = {
        {{"set-disclaimer", R"(\\server\sets\company)", "anna@example.com"},
         updated,
         R"(2027-01-03 08:00:00,PC1,anna,anna@example.com,\\server\sets\company,)" + v +
             ",0,2,1,0"},
        // A set path with a comma and a quote, an address list: quoted, quotes doubled.
        {{"set-disclaimer", R"(C:\Sets\Müller, "neu"\company)", "@example.com,@example.de"},
         failed,
         R"(2027-01-03 08:00:00,PC1,anna,"@example.com,@example.de","C:\Sets\Müller, ""neu""\company",)" +
             v + ",10,0,0,1"},
    };
    for (const Case& c : cases) {
        // Time, computer and user are passed in, so the expected text does not depend on where or
        // when the test runs.
        EXPECT_EQ(report_line("2027-01-03 08:00:00", "PC1", "anna", c.request, c.outcome), c.line);
    }
}

TEST(RunReport, FileKeepsItsHeaderAndTheLastRuns) {
    test::ScratchFolder scratch("report");
    RunContext ctx;
    const std::string path = platform::path_to_utf8(scratch.path() / "PC1-anna.csv");
    const RunRequest request{"set-disclaimer", "company", "anna@example.com"};
    RunOutcome outcome;
    // Five runs more than the file keeps, so the oldest five, codes 0 to 4, must drop out.
    for (int run = 0; run < static_cast<int>(kReportRuns) + 5; ++run) {
        outcome.code = run;  // tells the runs apart
        write_report(ctx, path, request, outcome);
    }
    const std::string text = test::read_bytes(scratch.path() / "PC1-anna.csv");
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find("\r\n", from);
        // Has to stop the test here: npos + 2 wraps to 1, and the loop would start over near the
        // beginning.
        ASSERT_NE(end, std::string::npos) << "a line without its CR LF";
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_EQ(lines.size(), kReportRuns + 1);
    EXPECT_EQ(lines.front(), kReportHeader);
    // The newest last: the runs from the sixth on.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Row 1 must end in ",5,0,0,0" and the last row in kReportRuns + 4. The leading comma
        // keeps code 15 from passing as 5.
        const std::string code = "," + std::to_string(i + 4) + ",0,0,0";
        EXPECT_EQ(lines[i].substr(lines[i].size() - code.size()), code) << lines[i];
    }
}

}  // namespace
}  // namespace brimlox
