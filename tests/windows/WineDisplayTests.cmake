# Windows tests that need a display: JUCE's message window, editors and the
# host's windows. Wine draws them on the X display of the run (a virtual one
# under scripts/run-tests); scripts/run-under-wine passes it on only to the
# tests that ask for it, and fails them at once when there is none, rather
# than letting JUCE's timers and async calls silently never run.
#
#   corvane_windows_display_test(<test executable>)
#       adds each of its tests, labelled "windows", taking turns on the one
#       display (they share the prefix's registry and its focus, too). One
#       label only: the discovered tests' properties are passed on as one
#       list, which a second label would split.

function(corvane_windows_display_test target)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS windows ENVIRONMENT "CORVANE_WINE_DISPLAY=1" RESOURCE_LOCK virtual_display)
endfunction()
