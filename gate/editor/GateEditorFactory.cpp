// Where the processor meets its editor window: the host asks for the editor
// here, so this file lives with the editor and not with the processor.

#include "gate/CorvaneSendProcessor.h"

juce::AudioProcessorEditor* CorvaneSendProcessor::createEditor()
{
    return nullptr; // no editor window yet
}

bool CorvaneSendProcessor::hasEditor() const
{
    return false;
}
