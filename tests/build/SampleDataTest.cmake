# Fails when the program folder's sample data is not the build's own: the
# generated files must lie in this build's tree (BUILD), the scripts, shaders
# and program settings must be the checkout's (SOURCE), read through links.
#   cmake -DBUILD=<build folder> -DSOURCE=<checkout> -DPROGRAM=<program folder> -P SampleDataTest.cmake
cmake_minimum_required(VERSION 3.25)
file(REAL_PATH "${BUILD}" _build)
file(REAL_PATH "${SOURCE}" _source)
# The real path of the program folder's data file `f` in `out`; a missing file
# is reported and leaves `out` empty.
function(_data_file f out)
    set(_p "${PROGRAM}/data/${f}")
    if(NOT EXISTS "${_p}")
        message(SEND_ERROR "${_p} is missing")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    file(REAL_PATH "${_p}" _r)
    set(${out} "${_r}" PARENT_SCOPE)
endfunction()
set(_generated Sounds/click.wav Sounds/theme.ogg models/sample_ship.cm models/system.cm
               Textures/general/checker.bmp Textures/general/noise.dds Textures/Fx/lens.bmp
               local/setup_eng.txt local/setup_rus.txt)
foreach(f IN LISTS _generated)
    _data_file("${f}" _real)
    if(NOT _real)
        continue()
    endif()
    string(FIND "${_real}" "${_build}/" _at)
    if(NOT _at EQUAL 0)
        message(SEND_ERROR "${f} is read from ${_real}, outside the build tree ${_build}")
    endif()
endforeach()
foreach(f scripts/main.lua scripts/engine.lua shaders/post_process.fx program/zorv_extra.ini)
    _data_file("${f}" _real)
    if(NOT _real)
        continue()
    endif()
    if(NOT _real STREQUAL "${_source}/data/${f}")
        message(SEND_ERROR "${f} is read from ${_real}, not from the checkout's data/")
    endif()
endforeach()
