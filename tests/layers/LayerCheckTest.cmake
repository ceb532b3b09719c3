# Runs the library-stack check over small source trees made here: each wrong
# include must fail it with the file named, the allowed ones must pass.
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)
set(_failures 0)

# case name; expected "pass" or "fail"; then pairs of file and include line.
function(layer_case name expect)
    set(root "${WORK}/${name}")
    file(REMOVE_RECURSE "${root}")
    set(args ${ARGN})
    set(first "")
    while(args)
        list(POP_FRONT args file line)
        if(NOT first)
            set(first "${file}")
        endif()
        file(APPEND "${root}/${file}" "// fixture\n${line}\nint x;\n")
    endwhile()
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expect STREQUAL "fail")
        if(rc EQUAL 0)
            message(SEND_ERROR "${name}: the check passed an upward include")
        elseif(NOT err MATCHES "${first}")
            message(SEND_ERROR "${name}: the report does not name ${first}:\n${err}")
        endif()
    elseif(NOT rc EQUAL 0)
        message(SEND_ERROR "${name}: the check refused allowed includes:\n${err}")
    endif()
endfunction()

layer_case(core_to_render fail EngineCode/core/Tree.cpp "#include \"render/RE_Engine.h\"")
layer_case(core_header_to_game fail EngineCode/core/Tree.h "#  include \"game/ge_Env.h\"")
layer_case(render_to_physics fail EngineCode/render/RE_Unit.cpp "#include \"physics/PE_Unit.h\"")
layer_case(core_to_engine fail EngineCode/core/Tree.cpp "#include \"core/engine/Core.h\"")
layer_case(platform_to_core fail platform/win/Files.cpp "#include <core/Errors.h>")
layer_case(game_to_engine fail EngineCode/game/ge_Env.cpp "#include \"core/engine/Core.h\"")
layer_case(core_to_setup fail EngineCode/core/Settings.cpp "#include \"setup/ConfigRecordFile.h\"")
# One wrong line among right ones is still found.
layer_case(one_among_many fail
    EngineCode/sound/SE_Sound.cpp "#include \"interface/IE_Console.h\""
    EngineCode/sound/SE_Other.cpp "#include \"core/Errors.h\"")

layer_case(downward_only pass
    EngineCode/core/Tree.cpp "#include \"core/Errors.h\""
    EngineCode/core/Files.cpp "#include \"platform/win/Files.h\""
    EngineCode/render/RE_Unit.cpp "#include \"core/UnitInterfaces.h\""
    EngineCode/physics/PE_Unit.cpp "#include \"render/RE_PhysicsUnit.h\""
    EngineCode/game/ge_Env.cpp "#include \"interface/IE_DeskTop.h\""
    EngineCode/core/engine/Core.cpp "#include \"game/ge_Env.h\""
    app/main.cpp "#include \"core/engine/Core.h\""
    app/setup.cpp "#include \"setup/ConfigRecordFile.h\""
    EngineCode/core/Lua.cpp "#include <lua.h>")
