#pragma once

// What a host thread's save returns while the module's message thread is
// busy: the calling test thread, which runs the message loop, waits for the
// host thread and so cannot answer, and the processor serves its cached
// state. The request it leaves queued is answered when the test next runs
// the message loop, which refreshes the cache: a test that checks the cache
// runs the loop before the change it checks, never between.

#include "support/JuceTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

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

using StateChanges = std::vector<std::pair<const char*, std::function<void()>>>;

// Each change in turn, followed by one timer tick with the cache due
// (`tickWithCacheDue`): a host thread's save must then differ from the one
// before it and equal a fresh save. Last, ticks without a change must leave
// the cache as it was (`cachedStateAge`, in milliseconds).
inline void expectTheCacheToFollowEveryChange(juce::AudioProcessor& processor, const StateChanges& changes,
                                              const std::function<void()>& tickWithCacheDue,
                                              const std::function<juce::uint32()>& cachedStateAge)
{
    const auto freshSave = [&] {
        juce::MemoryBlock state;
        processor.getStateInformation(state); // on the message thread: built now
        return state;
    };

    auto served = saveFromHostWhileMessageThreadIsBusy(processor);
    for (const auto& [what, change] : changes)
    {
        pumpMessages(20); // what is queued runs now, not between the change and the check
        const auto before = served;
        change();
        tickWithCacheDue();
        served = saveFromHostWhileMessageThreadIsBusy(processor);
        EXPECT_NE(served, before) << what << ": the change must show in the save";
        EXPECT_EQ(served, freshSave()) << what;
    }

    pumpMessages(50);
    tickWithCacheDue();
    tickWithCacheDue();
    juce::Thread::sleep(30);
    tickWithCacheDue();
    EXPECT_GE(cachedStateAge(), 25u) << "renewed without a change";
}
