# JUCE from its own source, for the Windows cross build: Debian's JUCE is
# built for Linux only. The source comes through corvane_fetch, from the
# repository at tag 7.0.5 or, offline, from CORVANE_VENDOR_DIR; it must be the
# same release as Debian's, which the Linux build uses.
#
# JUCE's CMake builds its helper tool (juceaide) for the build machine, with
# the build machine's compilers, while the tree is configured.

include(${CMAKE_CURRENT_LIST_DIR}/CorvaneFetch.cmake)

corvane_fetch(juce
    GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
    # The tag is commit 69795dc8e589a9eb5df251b6dd994859bf7b3fab.
    GIT_TAG 7.0.5
    ARCHIVE JUCE-7.0.5.tar.xz
    SHA256 290df272b6ca185fd5d2e5a3d26d26960027ccf5afa0779cfb7abe55f4d01538)

# The fetched source names its version in its top-level CMakeLists.txt.
file(STRINGS "${juce_SOURCE_DIR}/CMakeLists.txt" corvane_juce_project REGEX "^project\\(JUCE VERSION [0-9.]+")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" corvane_juce_version "${corvane_juce_project}")
if(NOT corvane_juce_version STREQUAL "7.0.5")
    message(FATAL_ERROR "JUCE in ${juce_SOURCE_DIR} is version '${corvane_juce_version}', not 7.0.5")
endif()

add_subdirectory("${juce_SOURCE_DIR}" "${juce_BINARY_DIR}" EXCLUDE_FROM_ALL)
