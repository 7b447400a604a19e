# JUCE's modules, compiled once for both plug-ins and every test. The plug-in
# targets compile only their format wrapper on top of this library.
#
# Without modal loops (JUCE_MODAL_LOOPS_PERMITTED is 0 by default): no
# runModalLoop, synchronous message box or synchronous menu exists, for the
# modules and the tests alike. The tests run the message loop through
# tests/support/JuceTestEnvironment.cpp instead.

add_library(corvane_juce STATIC)

target_link_libraries(corvane_juce
    PRIVATE
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags)

# Debian's JUCE decodes images with the system's libpng and libjpeg; JUCE's
# own source (Windows) compiles its bundled copies.
if(NOT WIN32)
    target_link_libraries(corvane_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# The look (look/) is built on juce_gui_basics. The module is named here, the
# one place JUCE's modules are compiled: a library that named it itself would
# compile it a second time.
target_link_libraries(corvane_juce PRIVATE juce::juce_gui_basics)

target_compile_definitions(corvane_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_JACK=0
        JUCE_ALSA=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # Hosts see the real parameters only, not 2080 MIDI-controller stand-ins.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        # The tests host the built modules through JUCE's own VST3 format.
        JUCE_PLUGINHOST_VST3=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # Published under the GPL v3 (LICENSE), under which JUCE's badge may
        # be left out of the editors.
        JUCE_DISPLAY_SPLASH_SCREEN=0
    INTERFACE
        $<TARGET_PROPERTY:corvane_juce,COMPILE_DEFINITIONS>)

# JUCE's headers (and the VST3 SDK's within them) are system headers to the
# code that uses them: their warnings are not the project's.
target_include_directories(corvane_juce SYSTEM
    INTERFACE
        $<TARGET_PROPERTY:corvane_juce,INCLUDE_DIRECTORIES>)

# Module sources emit plenty of warnings of their own; keep ours readable.
target_compile_options(corvane_juce PRIVATE -w)

# The sanitizers' Debug tree compiles JUCE's own code with -O1 (its assertions
# and leak detector stay on; the project's code stays unoptimised). Without
# it, under AddressSanitizer, JUCE's software renderer paints an editor so
# slowly that on a busy machine one paint outlasts the 300 ms after which
# JUCE's timer thread posts its message again: the queue then never empties
# and a message loop never gets out of it. Linked last, after JUCE's
# recommended flags, so that this -O1 comes after their -O0.
if(CORVANE_SANITIZE)
    add_library(corvane_juce_optimised INTERFACE)
    target_compile_options(corvane_juce_optimised INTERFACE $<$<CONFIG:Debug>:-O1>)
    target_link_libraries(corvane_juce PRIVATE corvane_juce_optimised)
endif()

# In a Debug build JUCE's assertions and leak detector are on. Every failed
# jassert goes through JUCE_LOG_CURRENT_ASSERTION, which this forced header
# points at a reporter compiled into every module: it prints the place and
# hands it to a test executable that asks for it (see the header), so an
# assertion inside a test, or inside a plug-in module a test hosts, fails it.
target_sources(corvane_juce PRIVATE $<$<CONFIG:Debug>:${PROJECT_SOURCE_DIR}/tests/support/JuceAssertionReport.cpp>)
target_compile_options(corvane_juce PUBLIC
    $<$<CONFIG:Debug>:SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/JuceAssertionReport.h>)

# JUCE's MemoryBlock copies an empty block with memcpy(nullptr, nullptr, 0)
# (copying a juce::URL does, for one): undefined by the letter of the C
# standard, harmless with every C library. UndefinedBehaviorSanitizer's
# null-argument check is off for JUCE's own sources only.
if("undefined" IN_LIST CORVANE_SANITIZE)
    target_compile_options(corvane_juce PRIVATE -fno-sanitize=nonnull-attribute)
endif()
