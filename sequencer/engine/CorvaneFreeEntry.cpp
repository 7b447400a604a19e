// The factory JUCE's plug-in wrappers call; compiled into the plug-in module only.

#include "CorvaneMainProcessor.h"

#include "sequencer/editor/SequencerEditorFactory.h"

// Inside a host a modal loop would block its message thread: the module's
// dialogs and menus are asynchronous, and JUCE is built without modal loops.
static_assert(! JUCE_MODAL_LOOPS_PERMITTED, "the plug-in modules are built without modal loops");

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneMainProcessor(getLinkContext(), createSequencerEditor);
}
