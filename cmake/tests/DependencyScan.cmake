# The restricted build's folder scan (corvida_with_dependencies) on a small
# tree of its own: a target name brings its folder when it is linked or
# depended on, never from a comment, a path or an if(TARGET ...) condition, nor
# from the tests of a folder that was not asked for.
# Run: cmake -DWORK=<empty folder> -P DependencyScan.cmake
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/../CorvidaTargets.cmake)

if(NOT WORK)
    message(FATAL_ERROR "WORK (a folder for the tree) is not set")
endif()
file(REMOVE_RECURSE ${WORK})
set(CMAKE_SOURCE_DIR ${WORK})
set(CORVIDA_ALL_DIRS common/base common/extra resources app/testkit app/lib app/shell tools)

function(folder dir text)
    file(WRITE ${WORK}/${dir}/CMakeLists.txt "${text}")
endfunction()
folder(common/base "corvida_library(common_base LIBS Qt5::Core)\n")
folder(common/extra "corvida_library(common_extra LIBS common_base)\n")
folder(resources "# Redraws the pictures (the tools folder is not needed).\nadd_executable(make_pictures tools/make_pictures.cpp)\n")
folder(tools "if(TARGET app_lib)\n    add_subdirectory(probe)\nendif()\nif(NOT TARGET common_base)\n    return()\nendif()\n")
folder(app/testkit "corvida_library(app_testkit LIBS common_base)\n")
folder(app/lib "corvida_library(app_lib LIBS resources\n    $<TARGET_NAME_IF_EXISTS:common_extra>)\ncorvida_tests(LIBS app_lib\n    app_testkit)\n")
folder(app/shell "corvida_library(app_shell LIBS app_lib)\nadd_dependencies(app_shell \"tools_samples\")\n")

function(expect dirs)
    corvida_with_dependencies(found ${dirs})
    list(SORT found)
    set(wanted ${ARGN})
    list(SORT wanted)
    if(NOT found STREQUAL wanted)
        message(SEND_ERROR "${dirs}: folders ${found}, expected ${wanted}")
    endif()
endfunction()

expect(resources resources)
expect(tools tools)
expect(app/lib app/lib resources common/extra common/base app/testkit)
expect(app/shell app/shell app/lib resources common/extra common/base tools)
