#include <string>
#include <vector>

#include "../../main.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return brimlox::run_process(args);
}
