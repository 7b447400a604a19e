// Where the processor meets its editor window: the host asks for the editor
// here, so this file lives with the editor and not with the engine.

#include "sequencer/editor/CorvaneMainEditor.h"

juce::AudioProcessorEditor* CorvaneMainProcessor::createEditor()
{
    return new CorvaneMainEditor(*this);
}

bool CorvaneMainProcessor::hasEditor() const
{
    return true;
}
