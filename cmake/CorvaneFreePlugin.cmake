# Corvane Free: the sequencer plug-in, bundled as "Corvane Free.vst3".

corvane_add_vst3(CorvaneFree
    SOURCES
        sequencer/engine/CorvaneFreeEntry.cpp
    LIBRARIES
        corvane_sequencer_engine
        corvane_sequencer_editor
        corvane_look
    JUCE_OPTIONS
        PRODUCT_NAME "Corvane Free"
        PLUGIN_NAME "Corvane Free"
        DESCRIPTION "CorvaneFree"
        PLUGIN_CODE CvFe
        IS_SYNTH TRUE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Instrument Synth
        BUNDLE_ID com.velmora-audio.CorvaneFree
        AAX_IDENTIFIER com.velmora-audio.CorvaneFree
        AAX_CATEGORY AAX_ePlugInCategory_SWGenerators)
