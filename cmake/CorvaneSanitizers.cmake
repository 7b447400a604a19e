# The sanitizer builds. Every target, JUCE's modules included, is compiled
# with the same sanitizers, so a fault inside JUCE code that ours called is
# seen too, and ThreadSanitizer sees every access.
#
#   CORVANE_SANITIZE=address;undefined   memory errors and undefined behaviour;
#                                        any report ends the process
#   CORVANE_TSAN=ON                      data races (implies thread)
#   CORVANE_FUZZ=ON                      libFuzzer targets; our own code is
#                                        instrumented for coverage

if(CORVANE_TSAN)
    set(CORVANE_SANITIZE "thread" CACHE STRING "" FORCE)
endif()

if(CORVANE_SANITIZE)
    list(JOIN CORVANE_SANITIZE "," corvane_sanitizers)
    add_compile_options(-fsanitize=${corvane_sanitizers} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${corvane_sanitizers})
    if(NOT "thread" IN_LIST CORVANE_SANITIZE)
        # A report is a failure, not a line in a log.
        add_compile_options(-fno-sanitize-recover=all)
    endif()
endif()

if(CORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang (libFuzzer)")
endif()

# Coverage for libFuzzer in the project's own libraries, which link this
# interface target; the fuzz executables link libFuzzer itself
# (corvane_add_fuzzer). Without libFuzzer the sanitizer runtime supplies the
# coverage callbacks, so the tests link as before.
add_library(corvane_fuzz_coverage INTERFACE)
if(CORVANE_FUZZ)
    target_compile_options(corvane_fuzz_coverage INTERFACE -fsanitize=fuzzer-no-link)
endif()
