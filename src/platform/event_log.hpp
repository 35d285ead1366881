// The system's event log, where administrators of a fleet watch what the tool did (Windows:
// the Application log, forwarded by Windows Event Forwarding or read by Azure Monitor).
#pragma once

#include <string>
#include <vector>

namespace brimlox::platform {

// The name the tool's events carry; the MSI registers it with the messages of brimtool.exe.
inline constexpr const char* kEventSource = "brimtool";

enum class EventKind { Information, Warning, Error };

// Reports one event, its message the one of `id` in the tool's message table with
// `inserts` for %1, %2, ... (UTF-8). Never fails and never waits on anything: where the log
// cannot be written, nothing is reported. POSIX: nothing (the Linux build keeps its logs).
void report_event(EventKind kind, unsigned id, const std::vector<std::string>& inserts) noexcept;

}  // namespace brimlox::platform
