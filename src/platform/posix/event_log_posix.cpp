#include "event_log.hpp"

namespace brimlox::platform {

// The Linux build is the stand-in for development and tests: its logs are the record.
void report_event(EventKind, unsigned, const std::vector<std::string>&) noexcept {}

}  // namespace brimlox::platform
