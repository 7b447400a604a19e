# The plug-in modules. Each compiles only JUCE's format wrapper and its own
# factory function; JUCE's modules and the shared code come from the static
# libraries, compiled once. corvane_add_vst3 is called from the folder that
# holds the plug-in (sequencer/, gate/).

set(CORVANE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the install step puts the VST3 bundles")

# The maker and the copyright line, which the modules, their version resources
# and the release's packages show. The year is the build's (SOURCE_DATE_EPOCH
# when it is set, so a rebuild can be reproduced).
set(CORVANE_COMPANY_NAME "Velmora Audio")
string(TIMESTAMP corvane_build_year "%Y" UTC)
set(CORVANE_COPYRIGHT "Copyright (C) ${corvane_build_year} ${CORVANE_COMPANY_NAME}")

# JUCE 7.0.5's VST3 wrapper copies each input bus's channel map in every
# process call (ClientBufferMapperData::setUpInputChannels, one line beside
# its output twin that reads the map in place), which allocates on the audio
# thread of a plug-in with an input bus: the gate. The wrapper is compiled
# against a copy of that header that reads the map in place too; the header
# is found through the include path, and only the wrapper's code uses the
# class. The copy is made from the JUCE the tree builds with.
set(CORVANE_JUCE_WRAPPER_OVERLAY "${CMAKE_BINARY_DIR}/juce-wrapper-overlay")
block()
    set(header juce_audio_processors/format_types/juce_VST3Common.h)
    file(READ "${JUCE_MODULES_DIR}/${header}" original)
    set(copying "const auto mapping = map[busIndex];")
    string(FIND "${original}" "${copying}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${JUCE_MODULES_DIR}/${header} no longer holds `${copying}`: see CorvanePlugins.cmake")
    endif()
    string(REPLACE "${copying}" "const auto& mapping = map[busIndex];" inPlace "${original}")
    file(MAKE_DIRECTORY "${CORVANE_JUCE_WRAPPER_OVERLAY}/juce_audio_processors/format_types")
    file(WRITE "${CMAKE_BINARY_DIR}/juce-wrapper-overlay.tmp" "${inPlace}")
    file(COPY_FILE "${CMAKE_BINARY_DIR}/juce-wrapper-overlay.tmp" "${CORVANE_JUCE_WRAPPER_OVERLAY}/${header}"
         ONLY_IF_DIFFERENT)
    file(REMOVE "${CMAKE_BINARY_DIR}/juce-wrapper-overlay.tmp")
endblock()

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

    # The bundles land at the top of the build tree, <target>_artefacts/<config>,
    # whichever folder defines the plug-in: scripts/package and the README name
    # them there. JUCE's format targets take their folders from these
    # properties when the build is generated.
    foreach(kind ARCHIVE LIBRARY RUNTIME)
        set_target_properties(${target} PROPERTIES
            ${kind}_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${target}_artefacts/$<CONFIG>")
    endforeach()

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
    target_include_directories(${target}_VST3 BEFORE PRIVATE "${CORVANE_JUCE_WRAPPER_OVERLAY}")

    # The wrapper's one thread-local flag (JUCE's), which every parameter
    # change reads, lies in the static thread-local storage the module gets
    # when it is loaded: in the dynamic kind, a thread's first use allocates
    # it, and that thread is the audio thread, at the host's first automation.
    if(NOT WIN32)
        target_compile_options(${target}_VST3 PRIVATE -ftls-model=initial-exec)
    endif()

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
