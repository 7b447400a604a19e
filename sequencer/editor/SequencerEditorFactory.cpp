// Where the processor meets its editor window: the host asks for the editor
// here, so this file lives with the editor and not with the engine.

#include "sequencer/engine/CorvaneMainProcessor.h"

juce::AudioProcessorEditor* CorvaneMainProcessor::createEditor()
{
    return nullptr; // no editor window yet
}

bool CorvaneMainProcessor::hasEditor() const
{
    return false;
}
