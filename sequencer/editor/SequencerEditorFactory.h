#pragma once

// Where the sequencer's processor meets its editor window: the processor
// calls this when the host asks for the editor (message thread).

#include "sequencer/engine/CorvaneMainProcessor.h"

juce::AudioProcessorEditor* createSequencerEditor(CorvaneMainProcessor& processor);
