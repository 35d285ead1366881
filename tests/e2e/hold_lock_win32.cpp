// Holds a file open without sharing, as another run holding the tool's lock does, until its
// standard input closes. Prints "held" once the handle is open.
#include <cstdio>

#include "win32/windows_support.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold_lock <path>\n", stderr);
        return 2;
    }
    brimlox::win32::ScopedFileHandle file(CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0,
                                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                      nullptr));
    if (!file.valid()) {
        std::fprintf(stderr, "cannot open: error %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    return 0;
}
