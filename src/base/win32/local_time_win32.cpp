// GetLocalTime; this file uses nothing of <windows.h> that the platform's own set-up of it
// (windows_support.hpp) would change.
#include <windows.h>

#include "local_time.hpp"

namespace brimlox {

LocalTime local_now() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace brimlox
