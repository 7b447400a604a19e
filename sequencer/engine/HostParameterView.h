#pragma once

// What the host last heard of each of the processor's parameter values
// from this instance, and the values it is still to hear.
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
// How the host is told: a value change made on the message thread reaches a
// VST3 host as an edit (performEdit, a user's change, which hosts record and
// mark the project modified for; on Linux without an open editor JUCE's
// message thread is not even the host's), while one made on the audio thread
// inside a process call goes back with that call as an output parameter
// change, which hosts take silently. So whatever the processor itself sets
// or tells (a loaded value, a seed it adopts) waits here for the next
// process call; until then `waitingValue` reads it, so that the model and a
// save never see the parameter's old value.
//
// A value the host has heard nothing of from this instance is the host's
// own: one it stored with the project and set before handing the state
// over (a value that differs from the state's reaches the processor and is
// heard; an equal one never reaches it), or the default. It is not
// announced.
//
// Threads: value changes arrive on whatever thread makes them, the audio
// thread included (atomics only, no lock); state calls may come on any host
// thread; setWithTheNextProcessCall, forgetWaitingValues and announceUnheard
// on the message thread or a host thread inside the processor's entry;
// tellWaitingValues on the audio thread.

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <thread>

class HostParameterView : public juce::AudioProcessorListener
{
public:
    // Listens to `processor` from here on; the host starts from the defaults.
    explicit HostParameterView(juce::AudioProcessor& processor);
    ~HostParameterView() override;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // Bracket a host's state call, on its thread: nothing told meanwhile, from
    // any thread, reaches the host, so nothing waiting is told. Calls may overlap.
    void hostStateCallBegins() noexcept { hostStateCalls.fetch_add(1); }
    void hostStateCallEnds() noexcept { hostStateCalls.fetch_sub(1); }

    // True while a host's state call is under way.
    bool isInHostStateCall() const noexcept { return hostStateCalls.load() != 0; }

    // The parameter at `index` takes the normalised value `value` with the
    // next process call, and the host hears of it there. A later call for the
    // same parameter replaces the value.
    void setWithTheNextProcessCall(int index, float value) noexcept;

    // Every value that differs from what the host last heard of it from this
    // instance is told with the next process call (the value stays as it is).
    void announceUnheard();

    // Nothing waits any more (a load's values replace whatever did).
    void forgetWaitingValues() noexcept;

    // The normalised value waiting for the next process call; NaN when none.
    float waitingValue(int index) const noexcept;

    // Every value waiting, by index (NaN: none), as a load found them: one
    // that fails part-way puts them back, so nothing it queued waits on.
    using WaitingValues = std::array<float, ParameterIndex::count>;
    WaitingValues waitingValues() const noexcept;
    void putBackWaitingValues(const WaitingValues& values) noexcept;

    // Audio thread, inside a process call and outside any state call: every
    // waiting value is set and told to the host.
    void tellWaitingValues() noexcept;

    // True on a thread while it tells the host waiting values: the processor
    // already holds them, and its parameter listeners have nothing to apply.
    bool isTellingOnThisThread() const noexcept { return tellingThread.load() == std::this_thread::get_id(); }

private:
    float currentOrWaitingValue(int index) const noexcept;

    juce::AudioProcessor& processor;
    // NaN: nothing heard from this instance yet.
    std::array<std::atomic<float>, ParameterIndex::count> heard;
    // NaN: nothing waiting.
    std::array<std::atomic<float>, ParameterIndex::count> waiting;
    std::atomic<bool> anyWaiting { false };
    std::atomic<int> hostStateCalls { 0 };
    // The thread telling waiting values, while it does. Not a thread_local:
    // a module's thread-local storage is allocated on a thread's first use,
    // which would be inside a process call.
    std::atomic<std::thread::id> tellingThread {};

    JUCE_DECLARE_NON_COPYABLE(HostParameterView)
};
