# Two builds of one commit give the same bytes wherever they run: no path of the source or
# build folder reaches an object file (__FILE__, debug information), and the MinGW linker
# writes no link time into the PE header.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
if(WIN32)
    add_link_options(LINKER:--no-insert-timestamp)
endif()
