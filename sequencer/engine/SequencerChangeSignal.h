#pragma once

// The one signal through which the engine tells open editors what changed:
// the pattern (rows, lanes, names), the "Repeats" switch or the "Gaps"
// switch. Listeners are told at once, in the raising call, so a grid shows
// an edit before the edit returns. A listener removed while the signal runs
// is not told; one added meanwhile hears the next change.
//
// Threads: message thread only (listeners are added, removed and told there).

#include <algorithm>
#include <vector>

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
    void addSequencerListener(Listener* listener)
    {
        if (listener != nullptr && ! isListening(listener))
            listeners.push_back(listener);
    }

    void removeSequencerListener(Listener* listener)
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }

    // Raising the signal, one name for each change.
    void onPatternChanged() const { raise(Change::pattern); }
    void onAllowRepeatsChanged() const { raise(Change::allowRepeats); }
    void onIncludeSilenceChanged() const { raise(Change::includeSilence); }

private:
    bool isListening(const Listener* listener) const
    {
        return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    void raise(Change what) const
    {
        // A copy to walk: a listener may remove itself, or another, when told.
        const auto current = listeners;
        for (auto* listener : current)
            if (isListening(listener))
                listener->sequencerChanged(what);
    }

    std::vector<Listener*> listeners;
};
