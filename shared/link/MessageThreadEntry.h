#pragma once

// How message-thread work reaches an object that a host may destroy on any
// thread at any moment. On Linux a plug-in module has a message thread of its
// own while the host creates, uses and destroys instances on its threads, so
// a timer tick or a queued call can meet an instance that is going.
//
// Queued work never holds the object itself, only its entry: it runs the
// object's code only while the entry is open. The object closes its entry
// first thing in its destructor, on whatever thread that runs; from then on
// nothing queued or ticking reaches it. Closing waits only for a call that
// is already running on another thread, never for the message loop.
//
// A host thread that must touch what the message-thread calls touch (the
// first preparation, a state built or applied on the host's thread) enters
// the entry too, so those calls wait meanwhile.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

class MessageThreadEntry : public std::enable_shared_from_this<MessageThreadEntry>
{
public:
    static std::shared_ptr<MessageThreadEntry> create();

    // Any thread: queues `work` for the message thread, where it runs inside
    // the entry while it is open. False, with nothing queued, when there is
    // no message manager.
    bool post(std::function<void()> work);

    // Runs `work` now, inside the entry, on the calling thread; calls through
    // the entry on other threads wait meanwhile. False without running it
    // when the entry is closed, or when it could not be entered within
    // `timeoutMillis` (a negative limit waits for a running call to end).
    template <typename Work>
    bool enter(Work&& work, int timeoutMillis = -1)
    {
        std::unique_lock<std::recursive_timed_mutex> inside(mutex, std::defer_lock);
        if (timeoutMillis < 0)
            inside.lock();
        else if (! lockWithin(inside, timeoutMillis))
            return false;

        if (! open)
            return false;
        work();
        return true;
    }

    // Any thread, any number of times: once it returns, no call runs inside
    // the entry (other than one on the calling thread itself) and none will.
    void close() noexcept;

private:
    MessageThreadEntry() = default;

    // try_lock in a loop rather than try_lock_for: the standard library's
    // timed lock goes through pthread_mutex_clocklock, which the thread
    // sanitizer of this toolchain does not see, so it would report every
    // unlock that follows as wrong and miss the order the lock gives. Only
    // host threads wait with a limit (saves and loads), never the audio thread.
    static bool lockWithin(std::unique_lock<std::recursive_timed_mutex>& lock, int timeoutMillis);

    mutable std::recursive_timed_mutex mutex;
    bool open = true;
};

// A timer whose ticks run on the message thread inside an entry, with the
// names of juce::Timer. A juce::Timer cannot be destroyed off the message
// thread while it may tick (the tick can already be on its way); this one's
// JUCE timer lives on the heap and is let go on the message thread, and its
// ticks stop reaching the owner once the owner's entry is closed.
class MessageThreadTimer
{
public:
    explicit MessageThreadTimer(std::shared_ptr<MessageThreadEntry> entry);
    virtual ~MessageThreadTimer();

    virtual void timerCallback() = 0;

    // Any thread.
    void startTimer(int intervalMillis);
    void stopTimer();
    int getTimerInterval() const noexcept;
    bool isTimerRunning() const noexcept { return getTimerInterval() > 0; }

private:
    class Clock;
    std::shared_ptr<Clock> clock;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadTimer)
};

// The entry of a class whose bases already need it (a MessageThreadTimer):
// listed first among its bases, it exists before them and goes after them.
struct MessageThreadEntryOwner
{
    const std::shared_ptr<MessageThreadEntry> messageThreadEntry = MessageThreadEntry::create();
};
