// What report_event hands ReportEventW, apart from the call itself: the event's full ID and
// its inserts as UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "event_log.hpp"
#include "windows_support.hpp"

namespace brimlox::platform {

// The ID as the message table holds it: the severity of `kind` in the top two bits
// (Informational 1, Warning 2, Error 3, as brimtool_events.mc gives them) over `id`, which
// is what Event Viewer shows.
DWORD event_id(EventKind kind, unsigned id);

// The longest insert passed, in UTF-16 units: a longer one (the names of some hundred
// signatures) is cut there and ends in "…". The log takes up to 31,839 characters a
// string, and refuses the whole event over that; five inserts of this size keep a record
// well within what the log holds.
inline constexpr std::size_t kEventInsertUnits = 4096;

// The inserts in UTF-16 (invalid UTF-8 as U+FFFD), each cut to kEventInsertUnits, never
// within a surrogate pair.
std::vector<std::wstring> event_strings(const std::vector<std::string>& inserts);

}  // namespace brimlox::platform
