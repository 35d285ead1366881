/*
 * Hands out the registry key, turning a null pointer into a thrown Failure.
 */
#include "run_context.hpp"

#include "errors.hpp"

namespace brimlox {

const registry::Key& RunContext::current_user() const {
    if (!registry) throw Failure(registry_failure);
    return *registry;
}

}  // namespace brimlox
