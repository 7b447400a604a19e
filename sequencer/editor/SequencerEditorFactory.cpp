/*
 * Returns a newly allocated CorvaneMainEditor for the given processor.
 */
#include "SequencerEditorFactory.h"

#include "sequencer/editor/CorvaneMainEditor.h"

juce::AudioProcessorEditor* createSequencerEditor(CorvaneMainProcessor& processor)
{
    return new CorvaneMainEditor(processor);
}
