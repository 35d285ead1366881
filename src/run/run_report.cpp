/*
 * Turns the outcome of a finished run into one system event and one line of a CSV report. The two
 * ways are independent: report_run_event picks an event from the exit code and the outcome's
 * details, while write_report reads the existing report, appends the new line, drops the oldest
 * and writes the whole file again. Neither lets an ordinary failure reach the caller, because the
 * run's work is already done when they are called.
 */
#include "run_report.hpp"

#include <cstdio>

#include "brimlox_version.h"
#include "event_log.hpp"
#include "exit_codes.hpp"
#include "file_reports.hpp"
#include "local_time.hpp"
#include "logger.hpp"
#include "platform.hpp"

namespace brimlox {

namespace {

// A value without special characters is returned as it is; otherwise a, "b" becomes "a, ""b""", so
// that a comma in a path or address does not start a new column.
std::string csv_field(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Local time padded with zeros to 19 characters, which the buffer holds with its terminator.
std::string now_text() {
    const LocalTime t = local_now();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// Takes the second variable only when the first is not set, which covers the Windows and the Unix
// names; with neither set the report field stays empty.
std::string env_or(const char* name, const char* other) {
    if (auto value = platform::get_env(name)) return *value;
    if (auto value = platform::get_env(other)) return *value;
    return {};
}

}  // namespace

// Exit codes without a branch here, such as invalid arguments or a check that found changes to
// make, raise no event, and neither does a successful run that updated nothing. The strings are
// passed by position, so their order has to match the event's message text.
void report_run_event(const RunRequest& request, const RunOutcome& outcome) noexcept {
    try {
        using platform::EventKind;
        // The same word as kSetDisclaimerCommand in main.hpp; if only one of them changed, updates
        // would no longer raise their event.
        const bool set = request.command == "set-disclaimer";
        if (outcome.code == kExitSuccess && set && !outcome.updated.empty()) {
            platform::report_event(
                EventKind::Information, kEventUpdated,
                {std::to_string(outcome.updated.size()), request.address, request.disclaimer_path,
                 joined(outcome.updated), std::to_string(outcome.unchanged)});
        } else if (outcome.code == kExitNoSignatures && outcome.no_account) {
            platform::report_event(
                EventKind::Warning, kEventNoAccount,
                {request.address, joined(outcome.accounts), request.disclaimer_path});
        } else if (outcome.code == kExitFailed) {
            // A run can fail before it reaches a signature, for example when the lock is refused;
            // the dash then fills the place of the names.
            platform::report_event(EventKind::Error, kEventFailed,
                                   {request.address, request.disclaimer_path, outcome.reason,
                                    outcome.failed.empty() ? "-" : joined(outcome.failed)});
        } else if (outcome.code == kExitUnknownError) {
            platform::report_event(EventKind::Error, kEventUnexpected,
                                   {request.address, outcome.reason});
        }
    } catch (...) {
        // An event is never worth a failed run.
    }
}

std::string report_line(const std::string& time, const std::string& computer,
                        const std::string& user, const RunRequest& request,
                        const RunOutcome& outcome) {
    // The order has to match the columns of kReportHeader, since nothing else ties a value to its
    // name.
    const std::vector<std::string> fields = {time,
                                             computer,
                                             user,
                                             request.address,
                                             request.disclaimer_path,
                                             BRIMLOX_VERSION,
                                             std::to_string(outcome.code),
                                             std::to_string(outcome.updated.size()),
                                             std::to_string(outcome.unchanged),
                                             std::to_string(outcome.failed.size())};
    std::string line;
    // The comma is left out while the line is still empty, so the first field, the time, must not
    // be empty or the columns would shift.
    for (const std::string& field : fields) line += (line.empty() ? "" : ",") + csv_field(field);
    return line;
}

void write_report(const RunContext& ctx, const std::string& path, const RunRequest& request,
                  const RunOutcome& outcome) noexcept {
    try {
        std::vector<std::string> lines;
        // With no file there yet, the list starts empty and the header is written with the first
        // line.
        if (ctx.fs().entry_type(path) == platform::EntryType::File) {
            const std::string text = ctx.fs().read_file(path);
            std::size_t from = 0;
            // The header first; a line of the report holds no line end (csv_field quotes
            // one, and no field of the tool's holds one unless an address does).
            while (from < text.size()) {
                std::size_t end = text.find('\n', from);
                // A last line without a line end is still kept: from then moves past the end of
                // the text and the loop stops.
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(from, end - from);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The header is dropped here and put back once below, so it neither piles up nor
                // counts as a run.
                if (!line.empty() && line != kReportHeader) lines.push_back(std::move(line));
                from = end + 1;
            }
        }
        lines.push_back(report_line(now_text(), env_or("COMPUTERNAME", "HOSTNAME"),
                                    env_or("USERNAME", "USER"), request, outcome));
        // With 20 runs kept and one added, the list holds 21 and the first, the oldest, goes. The
        // size check also keeps the iterator from pointing in front of the list.
        if (lines.size() > kReportRuns)
            lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReportRuns));
        std::string text = std::string(kReportHeader) + "\r\n";
        for (const std::string& line : lines) text += line + "\r\n";
        // The text is complete before the file is touched, so a failed read leaves the old report
        // as it was.
        ctx.fs().replace_file(path, text, log_written_in_place);
    } catch (const std::exception& e) {
        LOG_WARNING_AS("write_report",
                       format_message("Cannot write the report {}: {}", path, e.what()));
    }
}

}  // namespace brimlox
