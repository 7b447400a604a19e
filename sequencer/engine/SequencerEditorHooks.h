#pragma once

// What an open editor asks to hear of: the pattern changed (rows, lanes,
// names), the "Repeats" or "Gaps" switch changed. The editor installs and
// empties the hooks; the processor's parts call them only when set.
//
// Threads: message thread only (installed, emptied and called there).

#include <functional>

struct SequencerEditorHooks
{
    std::function<void()> onPatternChanged;
    std::function<void()> onAllowRepeatsChanged;
    std::function<void()> onIncludeSilenceChanged;

    void patternChanged() const
    {
        if (onPatternChanged)
            onPatternChanged();
    }

    void allowRepeatsChanged() const
    {
        if (onAllowRepeatsChanged)
            onAllowRepeatsChanged();
    }

    void includeSilenceChanged() const
    {
        if (onIncludeSilenceChanged)
            onIncludeSilenceChanged();
    }
};
