# The libraries form one stack; a library includes only headers of those below
# it (and its own). This script reads the include lines of every source under
# ROOT and fails, naming each offending line, when one reaches upward.
#   cmake -DROOT=<source folder> -P CheckLayers.cmake
#
# The stack, lowest first: each entry is a folder and the include prefix that
# names its headers. core/engine (start-up and main loop) is above the game
# although its folder lies inside the core's.
cmake_minimum_required(VERSION 3.25)
set(_layers
    "platform:platform"
    "EngineCode/core:core"
    "EngineCode/sound:sound"
    "EngineCode/render:render"
    "EngineCode/effects:effects"
    "EngineCode/world:world"
    "EngineCode/physics:physics"
    "EngineCode/camera:camera"
    "EngineCode/interface:interface"
    "EngineCode/game:game"
    "EngineCode/core/engine:core/engine"
    "app:app")

if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

# The rank of the layer whose field `field` (0 the folder, 1 the include
# prefix) starts `path`, or -1 when none does. The longest match wins, so
# "core/engine/" is not taken for "core/".
function(_rank_of field path out)
    set(best -1)
    set(bestlen 0)
    set(i 0)
    foreach(entry IN LISTS _layers)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts ${field} key)
        string(LENGTH "${key}/" klen)
        string(SUBSTRING "${path}" 0 ${klen} head)
        if(head STREQUAL "${key}/" AND klen GREATER bestlen)
            set(best ${i})
            set(bestlen ${klen})
        endif()
        math(EXPR i "${i} + 1")
    endforeach()
    set(${out} ${best} PARENT_SCOPE)
endfunction()

set(_faults "")
set(_dirs "")
foreach(entry IN LISTS _layers)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 dir)
    list(APPEND _dirs "${ROOT}/${dir}")
endforeach()

set(_files "")
foreach(dir IN LISTS _dirs)
    if(IS_DIRECTORY "${dir}")
        file(GLOB_RECURSE _found "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.c")
        list(APPEND _files ${_found})
    endif()
endforeach()
list(REMOVE_DUPLICATES _files)

foreach(f IN LISTS _files)
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    _rank_of(0 "${rel}" own)
    if(own LESS 0)
        continue()
    endif()
    file(STRINGS "${f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS _lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(inc "${CMAKE_MATCH_1}")
        # The settings program is a program of its own: only the top may use it.
        if(inc MATCHES "^setup/")
            list(LENGTH _layers n)
            math(EXPR top "${n} - 1")
            if(NOT own EQUAL top)
                list(APPEND _faults "${rel}: includes ${inc}, a header of the settings program")
            endif()
            continue()
        endif()
        _rank_of(1 "${inc}" theirs)
        if(theirs GREATER own)
            list(GET _layers ${theirs} t)
            list(GET _layers ${own} o)
            string(REGEX REPLACE ":.*" "" t "${t}")
            string(REGEX REPLACE ":.*" "" o "${o}")
            list(APPEND _faults "${rel}: includes ${inc} (${t} stands above ${o})")
        endif()
    endforeach()
endforeach()

if(_faults)
    list(JOIN _faults "\n  " text)
    message(FATAL_ERROR "Upward includes break the library stack:\n  ${text}")
endif()
