/*
 * Reads the clock once and splits it into local calendar fields, so the milliseconds belong to the
 * same instant as the seconds.
 */
#include <sys/time.h>

#include <ctime>

#include "local_time.hpp"

namespace brimlox {

LocalTime local_now() {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm tm {};
    const time_t seconds = tv.tv_sec;
    ::localtime_r(&seconds, &tm);
    return {tm.tm_year + 1900,
            tm.tm_mon + 1,
            tm.tm_mday,
            tm.tm_hour,
            tm.tm_min,
            tm.tm_sec,
            static_cast<int>(tv.tv_usec / 1000)};
}

}  // namespace brimlox
