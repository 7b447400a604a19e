/*
 * Drops the in-flight callback count when a callback ends, and polls every 50 microseconds until
 * that count reaches zero.
 */
#include "AudioCallbackGuard.h"

#include <chrono>
#include <thread>

void endAudioCallback(std::atomic<int>* inFlight) noexcept
{
    if (inFlight != nullptr)
        inFlight->fetch_sub(1);
}

void waitForAudioCallbacks(const std::atomic<int>& inFlight) noexcept
{
    while (inFlight.load() != 0)
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(50));
}
