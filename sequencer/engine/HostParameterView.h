#pragma once

// What the host last heard of each of the processor's parameter values
// from this instance.
//
// A host keeps a value of its own for every parameter: it saves that value
// beside the plug-in's state and, reopening the project, sets it again
// before and after handing the state over. JUCE's wrappers pass on every
// value change the processor makes or is told of, except those made while
// the host is inside a state call (JUCE's VST3 wrapper drops them); once
// the call is over they tell the host every value themselves (VST3: the
// edit controller, handed the component state next, has the host read them
// all again), but a host may not listen. So after a load the processor
// tells the host each value that differs from what the host last heard of
// it from this instance, and the host's copy is the state's again.
//
// A value the host has heard nothing of from this instance is the host's
// own: one it stored with the project and set before handing the state
// over (a value that differs from the state's reaches the processor and is
// heard; an equal one never reaches it), or the default. It is not
// announced: telling the host a value it holds would make a host that takes
// every value it is told for an edit mark each reopened project modified.
//
// Threads: value changes arrive on whatever thread makes them, the audio
// thread included (atomics only, no lock); state calls may come on any host
// thread; announceUnheard runs on the message thread.

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class HostParameterView : public juce::AudioProcessorListener
{
public:
    // Listens to `processor` from here on; the host starts from the defaults.
    explicit HostParameterView(juce::AudioProcessor& processor);
    ~HostParameterView() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // Bracket a host's state call, on its thread: nothing announced
    // meanwhile, from any thread, reaches the host. Calls may overlap.
    void hostStateCallBegins() noexcept { hostStateCalls.fetch_add(1); }
    void hostStateCallEnds() noexcept { hostStateCalls.fetch_sub(1); }

    // True while a host's state call is under way.
    bool isInHostStateCall() const noexcept { return hostStateCalls.load() != 0; }

    // Message thread: announces every value that differs from what the host
    // last heard of it from this instance (the value stays as it is), unless
    // a state call is still under way.
    void announceUnheard();

    // True while announceUnheard tells the host a value it already holds.
    bool isAnnouncing() const noexcept { return announcing.load(); }

private:
    juce::AudioProcessor& processor;
    // NaN: nothing heard from this instance yet.
    std::array<std::atomic<float>, ParameterIndex::count> heard;
    std::atomic<int> hostStateCalls { 0 };
    std::atomic<bool> announcing { false };

    JUCE_DECLARE_NON_COPYABLE(HostParameterView)
};
