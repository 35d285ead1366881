# Fails when an include of src/ leaves its layer upwards: run as
#   cmake -DSOURCE_DIR=<src> -DLAYERS=base,platform,... -P check_layers.cmake
# with the layers (folders of SOURCE_DIR) from the bottom up. Our headers are included by
# their bare names; a file may include a header of its own layer or of one below, and a
# header of a system's folder (posix/, win32/) only from that same folder. Every include
# that climbs with "../" or names a folder, and every one that names a header of a layer
# above, is reported, and the build stops.
cmake_minimum_required(VERSION 3.21)
string(REPLACE "," ";" layers "${LAYERS}")
set(systems posix win32)

# Where each header lives: its layer's rank and its system folder, if any.
set(rank 0)
foreach(layer ${layers})
    file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.hpp)
    foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        get_filename_component(folder ${header} DIRECTORY)
        if(DEFINED layer_of_${name})
            list(APPEND problems "src/${layer}/${header}: a second header named ${name} (also in ${layer_of_${name}}/); bare names must tell headers apart")
        endif()
        set(layer_of_${name} ${layer})
        set(rank_of_${name} ${rank})
        set(system_of_${name} "${folder}")
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

set(rank 0)
foreach(layer ${layers})
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.cpp
         ${SOURCE_DIR}/${layer}/*.hpp)
    foreach(source ${sources})
        get_filename_component(folder ${source} DIRECTORY)
        file(STRINGS ${SOURCE_DIR}/${layer}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${lines})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
            set(where "src/${layer}/${source}: #include \"${included}\"")
            if(included MATCHES "\\.\\./")
                list(APPEND problems "${where} climbs with \"../\"")
            elseif(included MATCHES "/")
                list(APPEND problems "${where} names a folder; include headers by their bare names")
            elseif(DEFINED rank_of_${included})
                if(rank_of_${included} GREATER rank)
                    list(APPEND problems "${where} is of the layer ${layer_of_${included}}, above ${layer}")
                elseif(NOT system_of_${included} STREQUAL "" AND
                       NOT system_of_${included} STREQUAL folder)
                    list(APPEND problems "${where} belongs to ${layer_of_${included}}/${system_of_${included}}/ alone")
                endif()
            endif()
        endforeach()
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes that leave their layer:\n  ${text}")
endif()
