// What the administrator of a fleet sees of a run beside its logs: one event in the system's
// event log for a run that changed something or failed (none for a quiet logon), and a line
// in a report file per machine and user, on a share where one `Import-Csv` lists the fleet.
#pragma once

#include <string>
#include <vector>

#include "run_context.hpp"
#include "set_disclaimer.hpp"

namespace brimlox {

// The event IDs, one per outcome (the guide lists them; the message table holds their text).
inline constexpr unsigned kEventUpdated = 1000;     // Information: signatures updated
inline constexpr unsigned kEventNoAccount = 2000;   // Warning: no account has the address
inline constexpr unsigned kEventFailed = 3000;      // Error: exit 10
inline constexpr unsigned kEventUnexpected = 3001;  // Error: exit 1

// What was asked of a run.
struct RunRequest {
    std::string command;  // set-disclaimer or check-disclaimer
    std::string disclaimer_path;
    std::string address;
};

// Reports the run's event, if its outcome calls for one; never fails.
void report_run_event(const RunRequest& request, const RunOutcome& outcome) noexcept;

// The report file's header and one run's line (RFC 4180: a field holding a comma, a quote
// or a line end quoted, its quotes doubled).
inline constexpr const char* kReportHeader =
    "time,computer,user,address,set,version,exit,updated,unchanged,failed";
std::string report_line(const std::string& time, const std::string& computer,
                        const std::string& user, const RunRequest& request,
                        const RunOutcome& outcome);

// How many runs a report file keeps, the newest last.
inline constexpr std::size_t kReportRuns = 20;

// Adds the run's line to the report file `path` (made with its header where missing), keeping
// the last kReportRuns lines; a failure is logged at WARNING and changes nothing else.
void write_report(const RunContext& ctx, const std::string& path, const RunRequest& request,
                  const RunOutcome& outcome) noexcept;

}  // namespace brimlox
