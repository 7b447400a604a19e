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

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class MessageThreadEntry : public std::enable_shared_from_this<MessageThreadEntry>
{
public:
    static std::shared_ptr<MessageThreadEntry> create();

    // Any thread: queues `work` for the message thread, where it runs inside
    // the entry while it is open. False, with nothing queued, when there is
    // no message manager.
    bool post(std::function<void()> work);

    // Runs `work` now, inside the entry, on the calling thread; calls through
    // the entry on other threads wait meanwhile (for as long as a running
    // call takes). False without running it when the entry is closed.
    template <typename Work>
    bool enter(Work&& work)
    {
        const std::lock_guard<std::recursive_mutex> inside(mutex);
        if (! open.load())
            return false;
        const ScopedHolder holding(*this);
        work();
        return true;
    }

    // Inside the entry from construction until leave(), on the one thread
    // that builds the owner: every call through the entry waits until the
    // owner is whole, whatever the message thread does meanwhile. It waits
    // for nothing itself: a new entry has no one inside.
    class Construction
    {
    public:
        explicit Construction(MessageThreadEntry& entry);
        ~Construction() { leave(); }

        Construction(const Construction&) = delete;
        Construction& operator=(const Construction&) = delete;

        void leave() noexcept;

    private:
        MessageThreadEntry& owner;
        std::unique_lock<std::recursive_mutex> inside;
        std::thread::id previous;
    };

    // Around a call out of the owner's code that may wait for another thread
    // (a call into the host), made on a thread inside the entry: a host
    // thread waiting in enterUnlessParked learns that the thread inside may
    // be waiting for it. Elsewhere, or on a thread not inside the entry, it
    // does nothing.
    class ScopedCallOut
    {
    public:
        explicit ScopedCallOut(MessageThreadEntry& entry) noexcept;
        ~ScopedCallOut();

        ScopedCallOut(const ScopedCallOut&) = delete;
        ScopedCallOut& operator=(const ScopedCallOut&) = delete;

    private:
        MessageThreadEntry& owner;
        const bool marked;
    };

    enum class Entry
    {
        inside,  // ran inside the entry
        parked,  // not run: the thread inside is in a call out (see ScopedCallOut)
        closed,  // not run: the owner is going
        timedOut // not run: the thread inside stayed busy for the whole limit
    };

    // A host thread's way in when the thread inside may be waiting for it:
    // runs `work` inside the entry as soon as it is free, waiting up to
    // `limitMillis`. With `parkedMillis` of zero or more it gives up early
    // when the thread inside has been in a call out for that long: the call
    // may be waiting for the caller, and whatever locks it holds too.
    Entry enterUnlessParked(const std::function<void()>& work, int parkedMillis, int limitMillis);

    // Any thread, any number of times: once it returns, no call runs inside
    // the entry (other than one on the calling thread itself) and none will.
    void close() noexcept;

private:
    MessageThreadEntry() = default;

    // Which thread is inside, so that only its calls out count.
    class ScopedHolder
    {
    public:
        explicit ScopedHolder(MessageThreadEntry& entry) noexcept;
        ~ScopedHolder();

    private:
        MessageThreadEntry& owner;
        const std::thread::id previous;
    };

    // Recursive: a call inside may enter again. A wait with a limit polls
    // try_lock (see enterUnlessParked).
    mutable std::recursive_mutex mutex;
    std::atomic<bool> open { true };
    std::atomic<std::thread::id> holder {};

    // The calls out of the thread inside: how deep, and since when (in
    // milliseconds on JUCE's counter). Only that thread writes them.
    std::atomic<int> callOutDepth { 0 };
    std::atomic<juce::uint32> callOutSince { 0 };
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

private:
    class Clock;
    std::shared_ptr<Clock> clock;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadTimer)
};

// Any thread: the last reference to `object` goes on the message thread,
// after whatever is queued there already, for an object whose JUCE timers
// tick there (without a message manager, nothing ticks: it goes at once).
template <typename Object>
void releaseOnMessageThread(std::shared_ptr<Object>&& object)
{
    juce::MessageManager::callAsync([lastReference = std::move(object)] {});
}

// The entry of a class whose bases already need it (a MessageThreadTimer):
// listed first among its bases, it exists before them and goes after them.
struct MessageThreadEntryOwner
{
    const std::shared_ptr<MessageThreadEntry> messageThreadEntry = MessageThreadEntry::create();
};
