#pragma once

// Hosts deliver state loads, state saves and parameter changes on threads of
// their own choosing, while the processors keep their model on the JUCE
// message thread. These classes hand such calls over; the owner installs the
// callbacks that do the real work.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Queues a state restored on a host thread and applies it on the message thread.
class StateLoadOnMessageThread : public juce::AsyncUpdater
{
public:
    ~StateLoadOnMessageThread() override;

    std::function<void(const void* data, int size)> apply;

    // False (after dropping any queued blob) when there is no message thread
    // or the caller is on it: the caller must apply the state itself, now.
    // True otherwise; a blob that is not a "Parameters" tree is dropped.
    bool post(const void* data, int size);

    bool getPendingState(juce::MemoryBlock& out) const;
    bool hasPendingState() const;

    void handleAsyncUpdate() override;

private:
    juce::CriticalSection lock;
    juce::MemoryBlock pending;
    bool hasPending = false;
};

// Lets a host thread wait, for a bounded time, for a state produced on the
// message thread; serves the last produced state when the wait runs out.
class StateSaveOnMessageThread : public juce::AsyncUpdater
{
public:
    ~StateSaveOnMessageThread() override;

    std::function<void(juce::MemoryBlock&)> produce;
    std::atomic<bool> aaxHosted { false };

    // False when the caller must build the state itself.
    bool requestState(juce::MemoryBlock& out);

    // Stores a state produced on the message thread (ignored elsewhere).
    void storeState(const juce::MemoryBlock& state);

    bool wasStateRequested() const noexcept { return stateRequested.load(); }

    // Milliseconds since the cache was stored; false when there is none.
    bool getCacheAge(juce::uint32& ageMillis) const;

    // The owner's timer keeps the cache fresh once a host thread has asked for
    // the state (or from the start under AAX), so a host thread that cannot
    // wait is answered with a recent state. Message thread only.
    static constexpr juce::uint32 kCacheRenewalMillis = 1000;
    void renewCacheWhenDue(juce::uint32 maxAgeMillis = kCacheRenewalMillis);

    void handleAsyncUpdate() override;

    static constexpr int kWaitWithCacheMillis = 100;
    static constexpr int kWaitWithoutCacheMillis = 2000;
    static constexpr juce::uint32 kRecentTimeoutMillis = 2000;

private:
    struct Request
    {
        juce::WaitableEvent done;
        juce::MemoryBlock data;
    };

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<Request>> requests;
    juce::MemoryBlock cache;
    bool hasCache = false;
    juce::uint32 cacheTime = 0;
    std::atomic<bool> stateRequested { false };
    juce::uint32 lastTimeout = 0;
};

// Delivers per-parameter change flags, raised on any thread, to the message
// thread every 20 ms, unless `isBusy` says to wait.
class ParameterChangesOnMessageThread : public juce::Timer
{
public:
    static constexpr int kNumFlags = 128;

    ParameterChangesOnMessageThread();
    ~ParameterChangesOnMessageThread() override;

    std::function<void(int index)> onChange;
    std::function<bool()> isBusy;

    // Any thread; an index outside 0..127 is ignored.
    void markChanged(int index) noexcept;

    void timerCallback() override;

private:
    std::array<std::atomic<juce::uint8>, kNumFlags> changed {};
    std::atomic<bool> armed { false };
};

// Applies the parameter values of a saved state at once, on any thread.
void applyParametersXml(const void* data, int size, juce::AudioProcessorValueTreeState& parameters);
