#include "MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

bool MessageThreadHold::engage(int timeoutMillis)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
        return false;

    auto candidate = std::make_unique<juce::MessageManager::Lock>();

    // The lock waits without limit; a watchdog ends the wait.
    std::mutex mutex;
    std::condition_variable answered;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(mutex);
        if (! answered.wait_for(guard, std::chrono::milliseconds(timeoutMillis), [&] { return finished; }))
            candidate->abort();
    });

    const bool held = candidate->tryEnter();
    {
        const std::lock_guard<std::mutex> guard(mutex);
        finished = true;
    }
    answered.notify_one();
    watchdog.join();

    if (held)
        lock = std::move(candidate);
    return held;
}

void MessageThreadHold::release()
{
    if (lock != nullptr)
    {
        lock->exit();
        lock.reset();
    }
}
