# Warnings for the project's own code, as one interface target: every library
# and plug-in source folder links corvane_warnings into its own targets, and
# tests/ and bench/ into every target they make. The test trees
# (scripts/run-tests) make them errors; the musician's build only shows them,
# so that a newer compiler's new warning never stops an install. JUCE's and
# the other third-party headers come in as system headers and are not ours to
# warn about, and third-party sources never link this target.

option(CORVANE_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

add_library(corvane_warnings INTERFACE)

# Aggregates initialised with their leading fields only leave the rest at
# their defaults, on purpose: not worth a warning.
target_compile_options(corvane_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# GoogleTest's assertions expand to an if with an else of their own: GCC
# takes `if (c) EXPECT_...;` for an ambiguous else, which it is not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(corvane_warnings INTERFACE -Wno-dangling-else)
endif()
if(CORVANE_WARNINGS_AS_ERRORS)
    target_compile_options(corvane_warnings INTERFACE -Werror)
endif()
