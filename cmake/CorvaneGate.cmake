# The gate plug-in: its processor as a library the tests link, and the
# "Corvane Gate" VST3 module, which adds only the factory function to the
# processor, its editor (CorvaneGateEditor.cmake) and the look. The factory
# hands the editor's maker to the processor, so the processor's library does
# not depend on the editor's.

add_library(corvane_gate STATIC
    gate/CorvaneSendProcessor.cpp
    gate/GateEntryClaim.cpp
    gate/GateEntryServices.cpp
    gate/GateLink.cpp
    gate/GateLinkWork.cpp
    gate/GateRenderer.cpp
    gate/GateSavedIdentity.cpp)

target_link_libraries(corvane_gate PUBLIC corvane_shared)
corvane_own_warnings(corvane_gate)
corvane_fuzz_coverage(corvane_gate)

corvane_add_vst3(CorvaneGate
    SOURCES gate/CorvaneGateEntry.cpp
    LIBRARIES corvane_gate corvane_gate_editor corvane_look
    JUCE_OPTIONS
        PRODUCT_NAME "Corvane Gate"
        PLUGIN_NAME "Corvane Gate"
        DESCRIPTION "Corvane Gate"
        PLUGIN_CODE Cvgt
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Fx
        AAX_IDENTIFIER com.velmoraaudio.CorvaneGate
        AAX_CATEGORY Dynamics)
