# The version of everything the build makes comes from project(... VERSION): the generated
# header (the start-up line, the .exe's version resource), the package names and the MSI's
# ProductVersion. A test of the upgrade builds the next release from the same sources by
# overriding the patch number alone.
set(BRIMLOX_VERSION_PATCH "" CACHE STRING
    "Overrides the patch number of the project's version (a next-release build for the upgrade test)")
set(BRIMLOX_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})
set(BRIMLOX_VERSION_MINOR ${PROJECT_VERSION_MINOR})
if(BRIMLOX_VERSION_PATCH STREQUAL "")
    set(BRIMLOX_VERSION_PATCH_NUMBER ${PROJECT_VERSION_PATCH})
elseif(BRIMLOX_VERSION_PATCH MATCHES "^[0-9]+$")
    set(BRIMLOX_VERSION_PATCH_NUMBER ${BRIMLOX_VERSION_PATCH})
else()
    message(FATAL_ERROR "BRIMLOX_VERSION_PATCH must be a number, not '${BRIMLOX_VERSION_PATCH}'")
endif()
set(BRIMLOX_VERSION "${BRIMLOX_VERSION_MAJOR}.${BRIMLOX_VERSION_MINOR}.${BRIMLOX_VERSION_PATCH_NUMBER}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/brimlox_version.h.in
               ${CMAKE_BINARY_DIR}/generated/brimlox_version.h @ONLY)
# For the sources and for windres, which includes it in the version resource.
include_directories(${CMAKE_BINARY_DIR}/generated)
