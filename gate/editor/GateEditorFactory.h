#pragma once

// Where the gate's processor meets its editor window: the module hands this
// to the processor it creates, and the processor calls it when the host asks
// for the editor (message thread).

#include "gate/CorvaneSendProcessor.h"

juce::AudioProcessorEditor* createGateEditor(CorvaneSendProcessor& processor);
