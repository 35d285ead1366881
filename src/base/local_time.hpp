// The one thing the logger asks of the system: the local time of a record. Each system
// supplies it (posix/, win32/), so that the base needs nothing of the platform above it.
#pragma once

namespace brimlox {

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime local_now();

}  // namespace brimlox
