# Third-party sources that a build downloads, pinned to one release each:
# JUCE's own source (the Windows modules), the VST3 SDK (its validator) and
# pluginval (the tests' checkers).
#
# With network access nothing is to be done: each is fetched from its
# repository at its tag. Offline, CORVANE_VENDOR_DIR names a folder that
# holds the same releases as archives; each archive is checked against its
# hash before it is unpacked. FetchContent's own FETCHCONTENT_SOURCE_DIR_<NAME>
# still takes an unpacked folder instead of either.
#
#   corvane_fetch(<name>
#       GIT_REPOSITORY <url> GIT_TAG <tag> [GIT_SUBMODULES <paths...>]
#       ARCHIVE <file in CORVANE_VENDOR_DIR> SHA256 <hash>)
#
# Leaves the unpacked source's folder in <name>_SOURCE_DIR (lower case, as
# FetchContent names it), without adding it to the build.

include_guard(GLOBAL)
include(FetchContent)

set(CORVANE_VENDOR_DIR "" CACHE PATH
    "Folder holding the third-party source archives, for a build without network access")

function(corvane_fetch name)
    cmake_parse_arguments(ARG "" "GIT_REPOSITORY;GIT_TAG;ARCHIVE;SHA256" "GIT_SUBMODULES" ${ARGN})
    string(TOLOWER "${name}" lower)

    if(CORVANE_VENDOR_DIR)
        set(archive "${CORVANE_VENDOR_DIR}/${ARG_ARCHIVE}")
        if(NOT EXISTS "${archive}")
            message(FATAL_ERROR "${name}: ${archive} is missing (CORVANE_VENDOR_DIR is set, so nothing is downloaded)")
        endif()
        FetchContent_Declare(${name} URL "${archive}" URL_HASH SHA256=${ARG_SHA256} DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
    else()
        # No submodules unless asked for: an empty string fetches none.
        if(NOT ARG_GIT_SUBMODULES)
            set(ARG_GIT_SUBMODULES "")
        endif()
        FetchContent_Declare(${name}
            GIT_REPOSITORY "${ARG_GIT_REPOSITORY}"
            GIT_TAG "${ARG_GIT_TAG}"
            GIT_SHALLOW TRUE
            GIT_SUBMODULES "${ARG_GIT_SUBMODULES}"
            GIT_PROGRESS TRUE)
    endif()

    FetchContent_GetProperties(${name})
    if(NOT ${lower}_POPULATED)
        FetchContent_Populate(${name})
    endif()
    set(${lower}_SOURCE_DIR "${${lower}_SOURCE_DIR}" PARENT_SCOPE)
    set(${lower}_BINARY_DIR "${${lower}_BINARY_DIR}" PARENT_SCOPE)
endfunction()
