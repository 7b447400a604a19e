#pragma once

// Hears a sequencer's change signal for as long as it lives, as an open
// editor does, and hands each change to the test's function.

#include "sequencer/engine/CorvaneMainProcessor.h"

#include <functional>

class SequencerChangeProbe : private SequencerChangeSignal::Listener
{
public:
    using Change = SequencerChangeSignal::Change;

    SequencerChangeProbe(CorvaneMainProcessor& p, std::function<void(Change)> heard)
        : processor(p), onChange(std::move(heard))
    {
        processor.addSequencerListener(this);
    }

    ~SequencerChangeProbe() override { processor.removeSequencerListener(this); }

    SequencerChangeProbe(const SequencerChangeProbe&) = delete;
    SequencerChangeProbe& operator=(const SequencerChangeProbe&) = delete;

private:
    void sequencerChanged(Change what) override
    {
        if (onChange)
            onChange(what);
    }

    CorvaneMainProcessor& processor;
    std::function<void(Change)> onChange;
};
