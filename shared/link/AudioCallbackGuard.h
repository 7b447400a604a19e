#pragma once

// Counts audio callbacks in flight so that a processor's destructor can wait
// for them before it tears down what they read.

#include <atomic>
#include <limits>

void endAudioCallback(std::atomic<int>* inFlight) noexcept;

// Waits until no callback is in flight, however long that takes: a callback
// waits for nothing and always ends, while a destructor that went on without
// it would free what the callback reads.
void waitForAudioCallbacks(const std::atomic<int>& inFlight) noexcept;

class ScopedAudioCallback
{
public:
    explicit ScopedAudioCallback(std::atomic<int>& counter) noexcept : inFlight(counter) { inFlight.fetch_add(1); }
    ~ScopedAudioCallback() { endAudioCallback(&inFlight); }

    ScopedAudioCallback(const ScopedAudioCallback&) = delete;
    ScopedAudioCallback& operator=(const ScopedAudioCallback&) = delete;

private:
    std::atomic<int>& inFlight;
};

// Both processors report an infinite tail: a gate may be released mid-note.
inline constexpr double kInfiniteTailSeconds = std::numeric_limits<double>::infinity();
