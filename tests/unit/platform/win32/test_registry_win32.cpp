/*
 * Tells the registry fixtures that this build uses the system's registry.
 */
#include "platform/test_registry.hpp"

namespace brimlox::test {

bool registry_is_a_file() { return false; }

}  // namespace brimlox::test
