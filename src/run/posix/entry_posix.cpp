/*
 * Prepares memory before copying the arguments, then returns run_process()'s result as exit code.
 */
#include <string>
#include <vector>

#include "main.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
    brimlox::platform::prepare_memory_for_large_files();
    std::vector<std::string> args(argv, argv + argc);
    return brimlox::run_process(args);
}
