#pragma once

// A processor's parameter tree: JUCE's, without the timer JUCE's tree runs on
// the message thread to copy parameter values into its value tree between
// saves. Nothing of this project reads that tree but a save, and a save
// (copyState) copies the values itself. The timer, though, would tick inside
// the processor on the message thread, which a host may be destroying on
// another thread meanwhile (JUCE's own objects cannot go through the
// processor's entry): stopped as the tree is built, nothing ticks there.
//
// Threads: as JUCE's tree. Build it while the message thread is held (the
// processors' constructors hold it, see CorvaneProcessorBase): the timer
// starts inside JUCE's constructor, before the tree is complete.

#include <juce_audio_processors/juce_audio_processors.h>

class ParameterTree : public juce::AudioProcessorValueTreeState
{
public:
    ParameterTree(juce::AudioProcessor& processor, const juce::Identifier& valueTreeType, ParameterLayout layout);
};
