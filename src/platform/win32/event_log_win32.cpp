#include "event_log_win32.hpp"

namespace brimlox::platform {

DWORD event_id(EventKind kind, unsigned id) {
    DWORD severity = 1;
    if (kind == EventKind::Warning) severity = 2;
    if (kind == EventKind::Error) severity = 3;
    return (severity << 30) | (id & 0xFFFFu);
}

std::vector<std::wstring> event_strings(const std::vector<std::string>& inserts) {
    std::vector<std::wstring> strings;
    strings.reserve(inserts.size());
    for (const std::string& insert : inserts) {
        std::wstring text = win32::widen(insert);
        if (text.size() > kEventInsertUnits) {
            std::size_t keep = kEventInsertUnits - 1;
            if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
            text.resize(keep);
            text += L'\u2026';
        }
        strings.push_back(std::move(text));
    }
    return strings;
}

// One registration per event: a run reports one at most. Where the source cannot be
// registered (the event log service stopped), nothing is reported, and a failure of
// ReportEventW is not the run's either. A source missing from the registry (a ZIP deployment
// that did not register it) still reports: Event Viewer then shows the inserts without text.
void report_event(EventKind kind, unsigned id, const std::vector<std::string>& inserts) noexcept {
    try {
        const std::vector<std::wstring> strings = event_strings(inserts);
        std::vector<LPCWSTR> pointers;
        pointers.reserve(strings.size());
        for (const std::wstring& s : strings) pointers.push_back(s.c_str());
        const HANDLE source = RegisterEventSourceW(nullptr, win32::widen(kEventSource).c_str());
        if (source == nullptr) return;
        WORD type = EVENTLOG_INFORMATION_TYPE;
        if (kind == EventKind::Warning) type = EVENTLOG_WARNING_TYPE;
        if (kind == EventKind::Error) type = EVENTLOG_ERROR_TYPE;
        ReportEventW(source, type, 0, event_id(kind, id), nullptr,
                     static_cast<WORD>(pointers.size()), 0, pointers.data(), nullptr);
        DeregisterEventSource(source);
    } catch (...) {
        // Out of memory for the inserts: no event, as where the log is closed.
    }
}

}  // namespace brimlox::platform
