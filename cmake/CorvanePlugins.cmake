# The plug-in modules. Each compiles only JUCE's format wrapper and its own
# factory function; JUCE's modules and the shared code come from the static
# libraries, compiled once.

set(CORVANE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the install step puts the VST3 bundles")

# The maker and the copyright line, which the modules, their version resources
# and the release's packages show. The year is the build's (SOURCE_DATE_EPOCH
# when it is set, so a rebuild can be reproduced).
set(CORVANE_COMPANY_NAME "Velmora Audio")
string(TIMESTAMP corvane_build_year "%Y" UTC)
set(CORVANE_COPYRIGHT "Copyright (C) ${corvane_build_year} ${CORVANE_COMPANY_NAME}")

function(corvane_add_vst3 target)
    # The ThreadSanitizer build runs the processors in its test executables only.
    if(CORVANE_TSAN)
        return()
    endif()

    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;JUCE_OPTIONS" ${ARGN})

    juce_add_plugin(${target}
        FORMATS VST3
        COMPANY_NAME "${CORVANE_COMPANY_NAME}"
        COMPANY_COPYRIGHT "${CORVANE_COPYRIGHT}"
        PLUGIN_MANUFACTURER_CODE VmAd
        VERSION ${PROJECT_VERSION}
        COPY_PLUGIN_AFTER_BUILD FALSE
        ${ARG_JUCE_OPTIONS})

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})

    # Nothing from the static libraries is exported: each loaded module keeps
    # its own copy of every symbol and static.
    target_link_options(${target}_VST3 PRIVATE -Wl,--exclude-libs,ALL)

    # The Windows module ships without its symbol table and without the
    # debug sections that mingw-w64's static runtime brings along (the
    # module's own code has none in a Release build); nothing else of it
    # changes. A build that asks for debug information keeps it.
    if(MINGW)
        target_link_options(${target}_VST3 PRIVATE $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:-s>)
    endif()

    # JUCE links modules with --no-undefined; under a sanitizer the runtime
    # comes from the executable that loads the module.
    if(CORVANE_SANITIZE)
        target_link_options(${target}_VST3 PRIVATE -Wl,-z,undefs)
    endif()

    # A Windows module carries a version resource: maker, product, the
    # project's version and the file's own name, as Windows' file properties
    # and installers show them.
    if(WIN32)
        get_target_property(CORVANE_RC_PRODUCT ${target} JUCE_PRODUCT_NAME)
        set(CORVANE_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
        set(rc_file "${CMAKE_BINARY_DIR}/generated/${target}/VersionInfo.rc")
        configure_file("${PROJECT_SOURCE_DIR}/resources/windows/VersionInfo.rc.in" "${rc_file}" @ONLY)
        target_sources(${target}_VST3 PRIVATE "${rc_file}")
    endif()

    install(CODE "file(COPY \"$<TARGET_GENEX_EVAL:${target}_VST3,$<TARGET_PROPERTY:${target}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\"
                       DESTINATION \"${CORVANE_VST3_INSTALL_DIR}\")")
endfunction()
