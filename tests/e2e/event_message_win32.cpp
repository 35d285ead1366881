// Prints the messages of event IDs from a module's message table as Event Viewer finds them
// (FormatMessageW from the module, inserts left as %1, %2, ...): a line "<id> <text>" each,
// the text's own line ends dropped, in UTF-8. Exits 1 when the table lacks one.
#include <cstdio>
#include <cwchar>
#include <string>

#include "win32/windows_support.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: event_message <module> <id>...\n", stderr);
        return 2;
    }
    const HMODULE module =
        LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load: error %lu\n", GetLastError());
        return 1;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const DWORD id = std::wcstoul(argv[i], nullptr, 0);
        wchar_t* text = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           module, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        brimlox::win32::ScopedLocalMemory<wchar_t*> owned(text);
        if (length == 0) {
            std::fprintf(stderr, "no message 0x%08lx: error %lu\n", id, GetLastError());
            status = 1;
            continue;
        }
        std::wstring line(text, length);
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        std::printf("0x%08lx %s\n", id, brimlox::win32::narrow(line).c_str());
    }
    FreeLibrary(module);
    return status;
}
