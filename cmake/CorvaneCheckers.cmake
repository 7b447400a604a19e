# The field's own checkers of plug-in modules, built from their sources and
# run by the tests of label "validate": the VST3 SDK's validator and
# pluginval, each for the tree's own target platform (Linux, or Windows in
# build-windows, run there under the tree's emulator, Wine).
#
#   corvane_add_vst3_validator_test(<test name> [BUNDLE <bundle>] [ARGS <options...>] [LABELS <labels...>])
#       runs the tree's validator with the options, on the .vst3 bundle when
#       one is given (a path, generator expressions allowed): without options
#       its whole run, every check; ARGS -e for its extensive run, ARGS
#       -selftest (and no bundle) for its own self test.
#   corvane_add_pluginval_test(<test name> <bundle> [LABELS <labels...>])
#       runs pluginval on the bundle, in process, at strictness 10, with its
#       editor tests and every test file of its sources; under a virtual
#       display, which the run asks for.
#
# Each test has the label "validate", and the LABELS given besides. Without
# CORVANE_VALIDATE (on by default in a Release tree without sanitizers) they
# add nothing.
#
# In build-windows, for example (the validator is cross-built with the tree's
# toolchain, cmake/MingwW64Toolchain.cmake, and each test starts it through
# scripts/run-under-wine; the bundle's Unix path serves, Wine finds it on its
# drive Z:):
#   corvane_add_vst3_validator_test(Validate.Vst3Validator.CorvaneFree BUNDLE
#       "$<TARGET_GENEX_EVAL:CorvaneFree_VST3,$<TARGET_PROPERTY:CorvaneFree_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
#
# Each checker is built once per tree, by the tree's first test that needs it,
# as a CMake build of its own (an ExternalProject in checkers/ of the build
# folder), so that the SDK's, pluginval's and the plug-ins' flags never mix.
# It is made with the tree's compilers, toolchain file and compiler launcher
# (ccache serves it as it serves the rest), and is part of the tree's whole
# build and of the target corvane_checkers, never of the plug-in targets that
# scripts/setup-and-build builds. Its own build runs as many jobs as
# CMAKE_BUILD_PARALLEL_LEVEL in the environment says (scripts/run-tests sets
# it), else Ninja's default. The sources come through corvane_fetch when the
# tree is configured: from their repositories, or from CORVANE_VENDOR_DIR.
#
# A test runs its checker through scripts/run-checker, which ends a failed
# run's output with the checks that failed, and ends a checker that prints
# nothing for five minutes, naming the check it hung in.

include_guard(GLOBAL)
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/CorvaneFetch.cmake)

# One tree for each platform is enough: the Release tree without sanitizers
# (build/, and build-windows).
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CORVANE_SANITIZE AND NOT CORVANE_TSAN)
    set(corvane_validate_default ON)
else()
    set(corvane_validate_default OFF)
endif()
option(CORVANE_VALIDATE "Build the VST3 SDK's validator and pluginval, and test the built modules with them (label validate)"
       ${corvane_validate_default})

# Every checker this tree builds; scripts/run-tests builds it before the rest.
add_custom_target(corvane_checkers)

set(CORVANE_CHECKERS_DIR "${CMAKE_CURRENT_LIST_DIR}/checkers")
set(CORVANE_RUN_CHECKER "${PROJECT_SOURCE_DIR}/scripts/run-checker")

# What every checker's build is configured with: this tree's compilers,
# toolchain and launcher, in Release.
function(_corvane_checker_cmake_args out)
    set(args
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    if(CMAKE_TOOLCHAIN_FILE)
        file(REAL_PATH "${CMAKE_TOOLCHAIN_FILE}" toolchain BASE_DIRECTORY "${CMAKE_SOURCE_DIR}")
        list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${toolchain})
    endif()
    foreach(lang C CXX)
        if(CMAKE_${lang}_COMPILER_LAUNCHER)
            list(APPEND args -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
        endif()
    endforeach()
    set(${out} ${args} PARENT_SCOPE)
endfunction()

# An ExternalProject that configures the wrapper folder cmake/checkers/<name>
# and builds its one target; `program` is where that target lands.
function(_corvane_add_checker_build name target program)
    cmake_parse_arguments(ARG "" "" "CMAKE_ARGS;DEPENDS" ${ARGN})
    _corvane_checker_cmake_args(common_args)
    ExternalProject_Add(corvane_${name}
        PREFIX "${CMAKE_BINARY_DIR}/checkers/${name}-prefix"
        SOURCE_DIR "${CORVANE_CHECKERS_DIR}/${name}"
        BINARY_DIR "${CMAKE_BINARY_DIR}/checkers/${name}"
        CMAKE_ARGS ${common_args} ${ARG_CMAKE_ARGS}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${target}
        BUILD_BYPRODUCTS "${program}"
        # The wrapper's build decides what is out of date.
        BUILD_ALWAYS TRUE
        INSTALL_COMMAND ""
        DEPENDS ${ARG_DEPENDS}
        # Their compilers' warnings go to logs in
        # checkers/<name>-prefix/src/corvane_<name>-stamp, shown only when a
        # step fails.
        LOG_CONFIGURE TRUE
        LOG_BUILD TRUE
        LOG_OUTPUT_ON_FAILURE TRUE)
    add_dependencies(corvane_checkers corvane_${name})
endfunction()

# The validator, for the tree's target platform; its path in
# CORVANE_VST3_VALIDATOR (global property).
function(_corvane_add_vst3_validator)
    if(TARGET corvane_vst3-validator)
        return()
    endif()
    corvane_fetch(vst3sdk
        GIT_REPOSITORY https://github.com/steinbergmedia/vst3sdk.git
        GIT_TAG v3.7.14_build_55
        GIT_SUBMODULES base cmake pluginterfaces public.sdk
        ARCHIVE vst3sdk-3.7.14.tar.xz
        SHA256 0fb08f0cf3ff53e3a1356ece483e14e4f9807ddefdb4ccabf92643610a02f8fd)
    set(program "${CMAKE_BINARY_DIR}/checkers/vst3-validator/bin/validator${CMAKE_EXECUTABLE_SUFFIX}")
    _corvane_add_checker_build(vst3-validator validator "${program}"
        CMAKE_ARGS -DCORVANE_VST3_SDK_DIR=${vst3sdk_SOURCE_DIR})
    set_property(GLOBAL PROPERTY CORVANE_VST3_VALIDATOR "${program}")
endfunction()

# pluginval, against the JUCE of the tree's plug-ins (Debian's, or for
# Windows JUCE's own source, cmake/CorvaneJuceSource.cmake); its path in
# CORVANE_PLUGINVAL (global property). It waits for the validator's build, so
# that the two never build at once.
function(_corvane_add_pluginval)
    if(TARGET corvane_pluginval)
        return()
    endif()
    corvane_fetch(pluginval
        GIT_REPOSITORY https://github.com/Tracktion/pluginval.git
        GIT_TAG v1.0.3
        ARCHIVE pluginval-1.0.3.tar.xz
        SHA256 c50427575028d918072d3e35b82df32011acb291e9dac7586990f147eb38d12b)
    _corvane_add_vst3_validator()
    set(juce_args)
    if(CMAKE_CROSSCOMPILING)
        FetchContent_GetProperties(juce SOURCE_DIR juce_dir)
        if(NOT juce_dir)
            message(FATAL_ERROR "pluginval for Windows needs JUCE's source: include CorvaneJuceSource.cmake first")
        endif()
        set(juce_args -DCORVANE_JUCE_DIR=${juce_dir})
    endif()
    set(program "${CMAKE_BINARY_DIR}/checkers/pluginval/bin/pluginval${CMAKE_EXECUTABLE_SUFFIX}")
    _corvane_add_checker_build(pluginval pluginval "${program}"
        CMAKE_ARGS -DCORVANE_PLUGINVAL_DIR=${pluginval_SOURCE_DIR} ${juce_args}
        DEPENDS corvane_vst3-validator)
    set_property(GLOBAL PROPERTY CORVANE_PLUGINVAL "${program}")
endfunction()

# A test that runs `checker` (validator or pluginval) through
# scripts/run-checker: the program of this tree, through the tree's emulator
# when it is cross-built, with `args`.
function(_corvane_add_checker_test name checker program)
    cmake_parse_arguments(ARG "" "" "ARGS;LABELS" ${ARGN})
    set(command "${program}")
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(command ${CMAKE_CROSSCOMPILING_EMULATOR} "${program}")
    endif()
    add_test(NAME ${name} COMMAND "${CORVANE_RUN_CHECKER}" ${checker} ${command} ${ARG_ARGS})
    set(labels validate ${ARG_LABELS})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

function(corvane_add_vst3_validator_test name)
    if(NOT CORVANE_VALIDATE)
        return()
    endif()
    cmake_parse_arguments(ARG "" "BUNDLE" "ARGS;LABELS" ${ARGN})
    _corvane_add_vst3_validator()
    get_property(program GLOBAL PROPERTY CORVANE_VST3_VALIDATOR)
    set(args ${ARG_ARGS})
    if(DEFINED ARG_BUNDLE)
        list(APPEND args "${ARG_BUNDLE}")
    endif()
    _corvane_add_checker_test(${name} validator "${program}" ARGS ${args} LABELS ${ARG_LABELS})
endfunction()

function(corvane_add_pluginval_test name bundle)
    if(NOT CORVANE_VALIDATE)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
    _corvane_add_pluginval()
    get_property(program GLOBAL PROPERTY CORVANE_PLUGINVAL)
    # Its timeout is for a run that prints nothing for that long: longer than
    # its default of 30 s, for a loaded CI machine. A hang inside one of its
    # checks ends the run there ("*** FAILED: Timeout after 2 mins", which
    # run-checker puts down to that check); run-checker's own limit ends a
    # run that does not end itself.
    _corvane_add_checker_test(${name} pluginval "${program}"
        ARGS --strictness-level 10 --timeout-ms 120000 --validate "${bundle}"
        LABELS ${ARG_LABELS})
    # Its editor tests put windows on the one virtual display.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK virtual_display)
endfunction()
