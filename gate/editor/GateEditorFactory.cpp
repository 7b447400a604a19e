// Where the processor meets its editor window: the host asks for the editor
// here, so this file lives with the editor and not with the processor.

#include "gate/CorvaneSendProcessor.h"
#include "gate/editor/CorvaneSendEditor.h"

juce::AudioProcessorEditor* CorvaneSendProcessor::createEditor()
{
    return new CorvaneSendEditor(*this);
}

bool CorvaneSendProcessor::hasEditor() const
{
    return true;
}
