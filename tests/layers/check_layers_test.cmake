# The include check over a small tree with one fault of each kind and a few allowed
# includes: it must fail, and name the faults and nothing else.
#   cmake -DCHECK=<cmake/check_layers.cmake> -P check_layers_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/src
                        -DLAYERS=base,platform,text,rules -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with upward includes")
endif()
set(expected
    "src/text/reaches.cpp: #include \"above.hpp\" is of the layer rules, above text"
    "src/text/reaches.cpp: #include \"../base/low.hpp\" climbs with \"../\""
    "src/text/reaches.cpp: #include \"base/low.hpp\" names a folder"
    "src/platform/shared.cpp: #include \"system_only.hpp\" belongs to platform/posix/ alone")
foreach(line ${expected})
    string(FIND "${output}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "not reported: ${line}\n${output}")
    endif()
endforeach()
string(REGEX MATCHALL "src/[a-z_/]+\\.[ch]pp: #include" reported "${output}")
list(LENGTH reported count)
if(NOT count EQUAL 4)
    message(FATAL_ERROR "${count} reports where 4 faults are:\n${output}")
endif()
