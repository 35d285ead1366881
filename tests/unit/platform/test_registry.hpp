// Which registry this build reads, for the registry fixtures.
#pragma once

namespace brimlox::test {

// True where HKEY_CURRENT_USER is a registry file (the POSIX stand-in); false where it is
// the system's registry (Windows, and Wine), into which fixtures are imported.
bool registry_is_a_file();

}  // namespace brimlox::test
