#pragma once

// Where the sequencer's processor meets its editor window: the module hands
// this to the processor it creates, and the processor calls it when the host
// asks for the editor (message thread).

#include "sequencer/engine/CorvaneMainProcessor.h"

juce::AudioProcessorEditor* createSequencerEditor(CorvaneMainProcessor& processor);
