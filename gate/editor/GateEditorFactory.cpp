/*
 * Builds a new gate editor window over the given processor.
 */
#include "GateEditorFactory.h"

#include "gate/editor/CorvaneSendEditor.h"

juce::AudioProcessorEditor* createGateEditor(CorvaneSendProcessor& processor)
{
    return new CorvaneSendEditor(processor);
}
