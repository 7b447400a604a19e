# The look shared by both editors: theme, fonts, look-and-feel, the small
# shared components and the in-editor dialogs. A static library that each
# plug-in module links its own copy of, so every module keeps its own font
# cache and its own lists of open dialogs.

# The about dialog's build line: this project's version, and the commit, its
# number in the history and the date, recorded when the build is configured.
find_package(Git QUIET)
set(CORVANE_BUILD_COMMIT "unknown")
set(CORVANE_BUILD_NUMBER "0")
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
    if(result EQUAL 0 AND commit)
        set(CORVANE_BUILD_COMMIT "${commit}")
    endif()
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
    if(result EQUAL 0 AND count)
        set(CORVANE_BUILD_NUMBER "${count}")
    endif()
endif()
# UTC, and SOURCE_DATE_EPOCH when it is set, so a rebuild can be reproduced.
string(TIMESTAMP CORVANE_BUILD_DATE "%Y-%m-%d" UTC)
configure_file("${PROJECT_SOURCE_DIR}/look/BuildIdentity.h.in" "${CMAKE_BINARY_DIR}/generated/look/BuildIdentity.h" @ONLY)

add_library(corvane_look STATIC
    look/AboutDialog.cpp
    look/CorvaneLookAndFeel.cpp
    look/CustomConfirmDialog.cpp
    look/CustomMessageDialog.cpp
    look/DesktopLinks.cpp
    look/DialogParts.cpp
    look/EditorKeyboard.cpp
    look/FontData.cpp
    look/InEditorDialog.cpp
    look/MenuBarKeys.cpp
    look/NoKeyTextButton.cpp
    look/ThemeFonts.cpp
    look/WebLinkButton.cpp
    look/WordmarkComponent.cpp
    platform/DesktopOpenerChecks.cpp)

if(WIN32)
    target_sources(corvane_look PRIVATE platform/DesktopOpenerWindows.cpp platform/HostKeyboardWindows.cpp)
    target_link_libraries(corvane_look PRIVATE user32 shell32)
else()
    target_sources(corvane_look PRIVATE platform/DesktopOpenerLinux.cpp platform/HostKeyboardLinux.cpp)
endif()

target_include_directories(corvane_look PUBLIC "${PROJECT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
target_link_libraries(corvane_look PUBLIC corvane_juce PRIVATE corvane_resources)
corvane_own_warnings(corvane_look)

# The look is built on juce_gui_basics. JUCE's modules are compiled once, in
# corvane_juce, so the module is named there rather than here (naming it here
# would compile it a second time into this library).
target_link_libraries(corvane_juce PRIVATE juce::juce_gui_basics)
