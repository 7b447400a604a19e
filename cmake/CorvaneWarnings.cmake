# Warnings for the project's own code: every library, plug-in source, test and
# benchmark of ours goes through corvane_own_warnings. The test trees
# (scripts/run-tests) make them errors; the musician's build only shows them,
# so that a newer compiler's new warning never stops an install. JUCE's and
# the other third-party headers come in as system headers and are not ours to
# warn about.

option(CORVANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

function(corvane_own_warnings target)
    # Aggregates initialised with their leading fields only leave the rest at
    # their defaults, on purpose: not worth a warning.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    # GoogleTest's assertions expand to an if with an else of their own: GCC
    # takes `if (c) EXPECT_...;` for an ambiguous else, which it is not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-dangling-else)
    endif()
    if(CORVANE_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Every compiled target made in `directory` and the folders below it.
function(corvane_own_warnings_in_directory directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            corvane_own_warnings(${target})
        endif()
    endforeach()
    get_property(folders DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(folder IN LISTS folders)
        corvane_own_warnings_in_directory("${folder}")
    endforeach()
endfunction()
