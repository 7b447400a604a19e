#pragma once

// What the host last heard of each of the processor's parameter values.
//
// A host keeps a value of its own for every parameter: it saves that value
// beside the plug-in's state and, reopening the project, sets it again
// before and after handing the state over. JUCE's wrappers pass on every
// value change the processor makes or is told of, except those made while
// the host is inside a state call (JUCE's VST3 wrapper drops them). So after
// a load the processor tells the host each value it has not heard, and the
// host's copy is the state's again.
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

    // Brackets a host's state call, on its thread: nothing announced
    // meanwhile, from any thread, reaches the host.
    class ScopedHostStateCall
    {
    public:
        explicit ScopedHostStateCall(HostParameterView& v) noexcept : view(v) { view.hostStateCalls.fetch_add(1); }
        ~ScopedHostStateCall() { view.hostStateCalls.fetch_sub(1); }

    private:
        HostParameterView& view;
        JUCE_DECLARE_NON_COPYABLE(ScopedHostStateCall)
    };

    // True while a host's state call is under way.
    bool isInHostStateCall() const noexcept { return hostStateCalls.load() != 0; }

    // Message thread: announces every value the host has not heard (the
    // value stays as it is), unless a state call is still under way.
    void announceUnheard();

    // True while announceUnheard tells the host a value it already holds.
    bool isAnnouncing() const noexcept { return announcing.load(); }

private:
    juce::AudioProcessor& processor;
    std::array<std::atomic<float>, ParameterIndex::count> heard;
    std::atomic<int> hostStateCalls { 0 };
    std::atomic<bool> announcing { false };

    JUCE_DECLARE_NON_COPYABLE(HostParameterView)
};
