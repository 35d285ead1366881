// The command line arrives as UTF-16 so that every character of a path or address survives.
#include <string>
#include <vector>

#include "main.hpp"
#include "windows_support.hpp"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(brimlox::win32::narrow(argv[i]));
    return brimlox::run_process(args);
}
