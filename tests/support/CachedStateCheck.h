#pragma once

// What a host thread's save returns while the module's message thread is
// busy: the calling test thread, which runs the message loop, waits for the
// host thread and so cannot answer, and the processor serves its cached
// state. The request it leaves queued is answered when the test next runs
// the message loop, which refreshes the cache: a test that checks the cache
// runs the loop before the change it checks, never between.

#include "support/JuceTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

inline juce::MemoryBlock saveFromHostWhileMessageThreadIsBusy(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    std::thread([&] { processor.getStateInformation(state); }).join();
    return state;
}

// The first save a host asks for on a thread of its own, answered by the
// message thread: from then on the processor keeps its cache fresh.
inline void askForStateOnceFromHostThread(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    std::atomic<bool> answered { false };
    std::thread host([&] {
        processor.getStateInformation(state);
        answered = true;
    });
    pumpUntil([&] { return answered.load(); }, 3000);
    host.join();
}
