#pragma once

// The one signal through which the engine tells open editors what changed:
// the pattern (rows, lanes, names), the "Repeats" switch or the "Gaps"
// switch. Listeners are told at once, in the raising call, so a grid shows
// an edit before the edit returns; a listener added or removed while the
// signal runs is handled as juce::ListenerList handles it.
//
// Threads: message thread only (listeners are added, removed and told there).

#include <juce_core/juce_core.h>

class SequencerChangeSignal
{
public:
    enum class Change
    {
        pattern,
        allowRepeats,
        includeSilence
    };

    struct Listener
    {
        using Change = SequencerChangeSignal::Change;

        virtual ~Listener() = default;
        virtual void sequencerChanged(Change what) = 0;
    };

    // A listener stays until it removes itself, which it must do before it goes.
    void addSequencerListener(Listener* listener) { listeners.add(listener); }
    void removeSequencerListener(Listener* listener) { listeners.remove(listener); }

    // Raising the signal, one name for each change.
    void onPatternChanged() const { raise(Change::pattern); }
    void onAllowRepeatsChanged() const { raise(Change::allowRepeats); }
    void onIncludeSilenceChanged() const { raise(Change::includeSilence); }

private:
    void raise(Change what) const
    {
        listeners.call([what](Listener& listener) { listener.sequencerChanged(what); });
    }

    // Raising is no change of the signal's own state; the list is only walked.
    mutable juce::ListenerList<Listener> listeners;
};
