/*
 * Gives message-thread work and host threads one way into an owner object: a recursive mutex plus
 * an open flag. post queues work that holds the entry by shared_ptr, enter and enterUnlessParked
 * run work under the mutex only while the entry is open, and close takes the mutex to shut it.
 * ScopedHolder records the thread inside, so ScopedCallOut counts only that thread's calls out,
 * which enterUnlessParked reads to give up early. MessageThreadTimer sends juce::Timer ticks
 * through enter.
 */
#include "MessageThreadEntry.h"

#include <chrono>
#include <thread>

std::shared_ptr<MessageThreadEntry> MessageThreadEntry::create()
{
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<MessageThreadEntry>(new MessageThreadEntry());
}

bool MessageThreadEntry::post(std::function<void()> work)
{
    // The queued lambda keeps the entry alive until it runs; shared_from_this needs the entry
    // owned by a shared_ptr, which create ensures.
    return juce::MessageManager::callAsync([self = shared_from_this(), work = std::move(work)] { self->enter(work); });
}

MessageThreadEntry::Entry MessageThreadEntry::enterUnlessParked(const std::function<void()>& work, int parkedMillis,
                                                                int limitMillis)
{
    const auto start = juce::Time::getMillisecondCounter();
    const auto waited = [start] { return juce::Time::getMillisecondCounter() - start; };

    // try_lock in a loop rather than a timed lock: the standard library's
    // timed lock goes through pthread_mutex_clocklock, which the thread
    // sanitizer of this toolchain does not see.
    for (;;)
    {
        {
            const std::unique_lock<std::recursive_mutex> inside(mutex, std::try_to_lock);
            if (inside.owns_lock())
            {
                // Read under the mutex, which close also takes, so no work starts once close has
                // returned.
                if (! open.load())
                    return Entry::closed;
                const ScopedHolder holding(*this);
                work();
                return Entry::inside;
            }
        }

        // With parkedMillis 100 and a call out begun at counter 5000, a retry at 5100 or later
        // returns parked; a negative parkedMillis never parks.
        if (parkedMillis >= 0 && callOutDepth.load() > 0
            && juce::Time::getMillisecondCounter() - callOutSince.load() >= static_cast<juce::uint32>(parkedMillis))
            return Entry::parked;
        if (waited() >= static_cast<juce::uint32>(limitMillis))
            return Entry::timedOut;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void MessageThreadEntry::close() noexcept
{
    const std::lock_guard<std::recursive_mutex> inside(mutex);
    open = false;
}

MessageThreadEntry::ScopedHolder::ScopedHolder(MessageThreadEntry& entry) noexcept
    : owner(entry), previous(entry.holder.exchange(std::this_thread::get_id()))
{
}

// Restoring the previous id keeps a nested entry on the same thread from clearing the holder
// early.
MessageThreadEntry::ScopedHolder::~ScopedHolder() { owner.holder = previous; }

MessageThreadEntry::Construction::Construction(MessageThreadEntry& entry)
    : owner(entry), inside(entry.mutex), previous(entry.holder.exchange(std::this_thread::get_id()))
{
}

void MessageThreadEntry::Construction::leave() noexcept
{
    // A second call, or the destructor after leave(), does nothing.
    if (! inside.owns_lock())
        return;
    owner.holder = previous;
    inside.unlock();
}

MessageThreadEntry::ScopedCallOut::ScopedCallOut(MessageThreadEntry& entry) noexcept
    : owner(entry), marked(entry.holder.load() == std::this_thread::get_id())
{
    // Only the outermost call out stamps its start, so nesting does not reset the parked clock.
    if (marked && owner.callOutDepth.load() == 0)
        owner.callOutSince = juce::Time::getMillisecondCounter();
    if (marked)
        ++owner.callOutDepth;
}

MessageThreadEntry::ScopedCallOut::~ScopedCallOut()
{
    if (marked)
        --owner.callOutDepth;
}

// ---- MessageThreadTimer -----------------------------------------------------

class MessageThreadTimer::Clock : public juce::Timer
{
public:
    Clock(std::shared_ptr<MessageThreadEntry> entryToUse, MessageThreadTimer& timerOwner)
        : entry(std::move(entryToUse)), owner(timerOwner)
    {
    }

    void timerCallback() override
    {
        entry->enter([this] { owner.timerCallback(); });
    }

    const std::shared_ptr<MessageThreadEntry> entry;

private:
    MessageThreadTimer& owner;
};

MessageThreadTimer::MessageThreadTimer(std::shared_ptr<MessageThreadEntry> entry)
    : clock(std::make_shared<Clock>(std::move(entry), *this))
{
}

MessageThreadTimer::~MessageThreadTimer()
{
    // Closing first waits for a tick already running elsewhere, and any later tick finds the entry
    // closed.
    clock->entry->close();
    clock->stopTimer();

    // A tick may already be on its way on the message thread: the JUCE timer
    // goes there, after it.
    releaseOnMessageThread(std::move(clock));
}

void MessageThreadTimer::startTimer(int intervalMillis) { clock->startTimer(intervalMillis); }

void MessageThreadTimer::stopTimer() { clock->stopTimer(); }

int MessageThreadTimer::getTimerInterval() const noexcept { return clock->getTimerInterval(); }
