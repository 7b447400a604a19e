# Code that needs no JUCE: the platform layer, the shared block and its
# protocol, the pattern math, the snapshot reader and the gate engine.

add_library(corvane_core STATIC
    gate/GateEngine.cpp
    gate/GateRender.cpp
    gate/GateShapeTable.cpp
    shared/link/AudioCallbackGuard.cpp
    shared/link/BlockAccess.cpp
    shared/link/BlockAttachment.cpp
    shared/link/BlockInitialisers.cpp
    shared/link/SharedBlockUser.cpp
    shared/link/SlotSnapshot.cpp
    shared/link/StaleLinkFiles.cpp
    shared/link/WriterLock.cpp
    shared/pattern/PatternMath.cpp
    shared/pattern/TransportSteps.cpp)

target_include_directories(corvane_core PUBLIC "${PROJECT_SOURCE_DIR}")
corvane_own_warnings(corvane_core)

if(WIN32)
    target_sources(corvane_core PRIVATE platform/PlatformWindows.cpp)
    # Unicode calls throughout; the headers' narrow variants are never used.
    target_compile_definitions(corvane_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_libraries(corvane_core PUBLIC shell32 winmm)
else()
    target_sources(corvane_core PRIVATE platform/PlatformLinux.cpp)
    target_link_libraries(corvane_core PUBLIC rt pthread)
endif()
corvane_fuzz_coverage(corvane_core)
