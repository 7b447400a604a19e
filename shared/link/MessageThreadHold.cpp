#include "MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Calls abort() on a lock that is being waited for once `limitMillis` have
// passed, unless it is told first that the wait is over. JUCE's lock waits
// for the message thread until it comes or is aborted from another thread.
class AbortWhenDue
{
public:
    AbortWhenDue(const juce::MessageManager::Lock& lockToAbort, int limitMillis)
        : watcher([this, &lockToAbort, limitMillis] {
              std::unique_lock<std::mutex> waiting(mutex);
              if (! over.wait_for(waiting, std::chrono::milliseconds(limitMillis), [this] { return finished; }))
                  lockToAbort.abort();
          })
    {
    }

    ~AbortWhenDue()
    {
        {
            const std::lock_guard<std::mutex> done(mutex);
            finished = true;
        }
        over.notify_one();
        watcher.join();
    }

    AbortWhenDue(const AbortWhenDue&) = delete;
    AbortWhenDue& operator=(const AbortWhenDue&) = delete;

private:
    std::mutex mutex;
    std::condition_variable over;
    bool finished = false;
    std::thread watcher; // last: it starts once the rest is built
};
} // namespace

bool MessageThreadHold::engage(int limitMillis)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
        return false;

    // A fresh lock for every attempt: one that was aborted keeps the abort
    // for its next wait. It fails at once (no assertion, unlike enter())
    // when the message manager no longer accepts messages; a lock message
    // that the message thread reaches after the wait was given up finds its
    // owner gone and returns at once.
    auto candidate = std::make_unique<juce::MessageManager::Lock>();
    bool held = false;
    {
        const AbortWhenDue due(*candidate, limitMillis);
        held = candidate->tryEnter();
    }
    if (! held)
        return false;

    lock = std::move(candidate);
    return true;
}

void MessageThreadHold::release()
{
    if (lock != nullptr)
    {
        lock->exit();
        lock.reset();
    }
}
