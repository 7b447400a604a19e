#pragma once

// The sequencer's host parameters as JUCE's parameter tree builds them: the
// table's rows in order (the seeds as integer parameters).

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessorValueTreeState::ParameterLayout createSequencerParameterLayout();
