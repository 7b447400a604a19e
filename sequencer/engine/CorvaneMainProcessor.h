#pragma once

// The sequencer plug-in's processor. Only its parameter layout exists so far.

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

class CorvaneMainProcessor
{
public:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
};
