// Holds a file open as another program (Outlook, a scanner) does: for reading, sharing
// reading (and writing, with "read-write") but never its deletion, so that the file can be
// neither replaced by a rename nor, with "read", opened for writing. Prints "held" once the
// handle is open. Released when standard input closes, or, given a second path and a time,
// that many milliseconds after that path first exists; then prints "released", and whether
// that path was still there when it released the file.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if ((argc != 3 && argc != 5) ||
        (std::wcscmp(argv[2], L"read") != 0 && std::wcscmp(argv[2], L"read-write") != 0)) {
        std::fputs("usage: hold_file <path> read|read-write [<path to wait for> <milliseconds>]\n",
                   stderr);
        return 2;
    }
    const DWORD share =
        std::wcscmp(argv[2], L"read") == 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    bool still_there = false;
    if (argc == 5) {
        while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(1);
        Sleep(static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
        still_there = GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES;
    } else {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
        }
    }
    CloseHandle(file);
    std::puts("released");
    if (argc == 5) std::puts(still_there ? "still there" : "gone");
    std::fflush(stdout);
    return 0;
}
