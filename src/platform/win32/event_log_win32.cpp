#include "event_log.hpp"

namespace brimlox::platform {

// Not yet reported: the message table and the registration come with the MSI.
void report_event(EventKind, unsigned, const std::vector<std::string>&) noexcept {}

}  // namespace brimlox::platform
