#include <malloc.h>

#include <string>
#include <vector>

#include "../../main.hpp"

int main(int argc, char** argv) {
    // A rendition of many megabytes passes through several buffers of its own size in
    // turn. With glibc's sliding threshold each freed one would stay in the heap and the
    // next come on top of it; a fixed threshold maps each large buffer on its own and
    // gives it back when it is freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::vector<std::string> args(argv, argv + argc);
    return brimlox::run_process(args);
}
