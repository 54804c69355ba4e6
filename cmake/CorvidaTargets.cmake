# Helpers that keep each folder's CMakeLists.txt to a few lines.
#
# corvida_library(<target> [LIBS ...])
#   One static library from every source of the calling folder (not its tests/).
#   Headers are included from the tree root: #include "acquisition/config/Config.h".
# corvida_tests(LIBS ... [REFERENCES tst_a ...])
#   One QtTest executable per tests/tst_*.cpp, registered with CTest, run offscreen, linked
#   with the shared test support (common/testsupport) and given a home of its own
#   (HOME and XDG_CONFIG_HOME under <build>/test-home/<folder>/<test>; see
#   corvida_test_environment, also for a second run of a test under another name).
#   Fixtures live in tests/data, reachable through the TEST_DATA_DIR macro, the sample
#   configuration folder of the repository through SAMPLE_CONFIGS_DIR; files a test leaves
#   for inspection go under TEST_ARTIFACTS_DIR (<build>/artifacts), each test clearing only its own.
#   Tests listed under REFERENCES read the files that scripts/make_references.py computes with
#   numpy/scipy from REFERENCE_DIR (<build>/references); CTest runs it first, as a fixture.

# corvida_with_dependencies(<out> <folder>...)
#   The folders with every folder they link against, found in their CMake files
#   by target name (common_pipeline for common/pipeline, resources for resources,
#   analysis_files_projects for a library in a sub-folder of analysis/files),
#   so that a restricted build (CORVIDA_DIRS) still links. A name counts as a
#   whole CMake word only: not in a comment, nor as part of a path or a file
#   name (resources/tools/x.cpp names no "tools" target), nor in if(TARGET ...),
#   which asks whether a folder is built without needing it. The tests of a folder
#   that was not asked for bring nothing: its tests are built only when what they
#   link is built anyway (see corvida_tests).

set(CORVIDA_WARNINGS -Wall -Wextra)

# Each test executable carries every library it links when they are static; the
# instrumented builds are several times larger, so they share the libraries instead.
option(CORVIDA_SHARED_LIBS "Build the project's libraries as shared libraries" OFF)
# Instrumented suites run several times slower: they raise it.
set(CORVIDA_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run")

function(corvida_with_dependencies out)
    set(dirs ${ARGN})
    set(asked ${ARGN})
    set(changed TRUE)
    while(changed)
        set(changed FALSE)
        foreach(dir IN LISTS dirs)
            file(GLOB_RECURSE files ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
            set(text "")
            foreach(f IN LISTS files)
                file(READ ${f} part)
                # Comment lines name nothing that is linked, nor does a condition
                # on whether a target is part of the build (if(TARGET name)).
                string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" part "${part}")
                string(REGEX REPLACE "TARGET[ \t]+[A-Za-z0-9_\${}]+" "" part "${part}")
                if(NOT dir IN_LIST asked)
                    string(REGEX REPLACE "corvida_tests[ \t]*\\([^)]*\\)" "" part "${part}")
                endif()
                string(APPEND text "\n${part}\n")
            endforeach()
            foreach(other IN LISTS CORVIDA_ALL_DIRS)
                if(other IN_LIST dirs)
                    continue()
                endif()
                string(REPLACE "/" "_" target ${other})
                # The folder's library, or one of its sub-folders' (<target>_<name>),
                # between the characters that end a word in CMake (and in $<...:name>).
                if(text MATCHES "[ \t\n(\";:]${target}(_[A-Za-z0-9_]+)?[ \t\n)\";>]")
                    list(APPEND dirs ${other})
                    set(changed TRUE)
                endif()
            endforeach()
        endforeach()
    endwhile()
    set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# corvida_folder_of(<out> <target>): the folder of CORVIDA_ALL_DIRS a project
# target belongs to (the longest whose name starts it), or empty.
function(corvida_folder_of out target)
    set(best "")
    set(bestLength 0)
    foreach(dir IN LISTS CORVIDA_ALL_DIRS)
        string(REPLACE "/" "_" name ${dir})
        string(LENGTH "${name}" length)
        if((target STREQUAL name OR target MATCHES "^${name}_") AND length GREATER bestLength)
            set(best ${dir})
            set(bestLength ${length})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

function(corvida_library target)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
    if(NOT srcs MATCHES "\\.cpp")
        # A folder whose code is still all in headers still gets a library to link.
        set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_stub.cpp)
        file(CONFIGURE OUTPUT ${stub} CONTENT "// empty\n")
        list(APPEND srcs ${stub})
    endif()
    if(CORVIDA_SHARED_LIBS)
        add_library(${target} SHARED ${srcs})
    else()
        add_library(${target} STATIC ${srcs})
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${CORVIDA_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY CORVIDA_LIBRARIES ${target})
endfunction()

# The reference generator, registered once as the "references" CTest fixture.
function(corvida_reference_fixture)
    get_property(done GLOBAL PROPERTY CORVIDA_REFERENCE_FIXTURE)
    if(done)
        return()
    endif()
    set_property(GLOBAL PROPERTY CORVIDA_REFERENCE_FIXTURE TRUE)
    add_test(NAME references
        COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/make_references.py ${CMAKE_BINARY_DIR}/references)
    set_tests_properties(references PROPERTIES FIXTURES_SETUP references TIMEOUT ${CORVIDA_TEST_TIMEOUT})
endfunction()

# corvida_test_environment(<out> <test name>)
#   The environment a test runs in: offscreen, the sanitizers' options, and a home of its
#   own, so that tests running at once never share settings or files there.
function(corvida_test_environment out test)
    set(home ${CMAKE_BINARY_DIR}/test-home/${test})
    file(MAKE_DIRECTORY ${home}/.config)
    # A test function may take as long as its whole test (QtTest's own limit
    # would end a slow sanitizer run of a function first).
    math(EXPR function_ms "${CORVIDA_TEST_TIMEOUT} * 1000")
    set(env "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;QTEST_FUNCTION_TIMEOUT=${function_ms}")
    if(SANITIZE)
        list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp"
                        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                        "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp:history_size=7:ignore_noninstrumented_modules=1")
    endif()
    set(${out} "${env}" PARENT_SCOPE)
endfunction()

function(corvida_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;REFERENCES" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
    file(GLOB helpers CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/tests/helper_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/helper_*.h)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${rel}")
    # A folder built only for what links it (a restricted build) keeps its tests
    # only when the project libraries they link are built anyway.
    if(DEFINED corvida_build_dirs)
        foreach(lib IN LISTS ARG_LIBS)
            corvida_folder_of(folder ${lib})
            if(folder AND NOT folder IN_LIST corvida_build_dirs)
                message(STATUS "Tests of ${rel} left out: ${lib} is not built")
                return()
            endif()
        endforeach()
    endif()
    foreach(test_src IN LISTS tests)
        get_filename_component(name ${test_src} NAME_WE)
        set(exe ${prefix}_${name})
        add_executable(${exe} ${test_src} ${helpers})
        target_compile_options(${exe} PRIVATE ${CORVIDA_WARNINGS})
        target_compile_definitions(${exe} PRIVATE
            TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
            TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts"
            SAMPLE_CONFIGS_DIR="${CMAKE_SOURCE_DIR}/configs"
            REFERENCE_DIR="${CMAKE_BINARY_DIR}/references")
        target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} common_testsupport Qt5::Test)
        add_test(NAME ${rel}/${name} COMMAND ${exe})
        corvida_test_environment(env ${rel}/${name})
        set_tests_properties(${rel}/${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${CORVIDA_TEST_TIMEOUT})
        if(name IN_LIST ARG_REFERENCES)
            corvida_reference_fixture()
            set_tests_properties(${rel}/${name} PROPERTIES FIXTURES_REQUIRED references)
        endif()
    endforeach()
endfunction()

function(corvida_program target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_compile_options(${target} PRIVATE ${CORVIDA_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()
