#pragma once

// Hosts deliver state loads, state saves and parameter changes on threads of
// their own choosing, while the processors keep their model on the JUCE
// message thread. These classes hand such calls over; the owner installs the
// callbacks that do the real work. Each delivers through the entry it is
// given (the owner's, so that closing it in the owner's destructor stops
// every delivery at once; by default one of its own).

#include "MessageThreadEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Queues a state restored on a host thread and applies it on the message thread.
class StateLoadOnMessageThread
{
public:
    explicit StateLoadOnMessageThread(std::shared_ptr<MessageThreadEntry> entry = MessageThreadEntry::create());
    ~StateLoadOnMessageThread();

    std::function<void(const void* data, int size)> apply;

    // False (after dropping any queued blob) when there is no message thread
    // or the caller is on it: the caller must apply the state itself, now.
    // True otherwise; a blob that is not a "Parameters" tree is dropped.
    bool post(const void* data, int size);

    bool getPendingState(juce::MemoryBlock& out) const;
    bool hasPendingState() const;

    // Message thread: applies the queued blob, if one is still queued; it
    // stays pending until it is applied.
    void deliver();

private:
    const std::shared_ptr<MessageThreadEntry> entry;
    juce::CriticalSection lock;
    juce::MemoryBlock pending;
    bool hasPending = false;
    std::uint64_t posts = 0; // under the lock: the states posted or cleared so far
    std::atomic<bool> deliveryQueued { false };
};

// Lets a host thread wait, for a bounded time, for a state produced on the
// message thread; serves the last produced state when the wait runs out,
// unless the state changed after that one was produced (then the caller
// builds it). A state it hands out or keeps is never empty.
class StateSaveOnMessageThread
{
public:
    explicit StateSaveOnMessageThread(std::shared_ptr<MessageThreadEntry> entry = MessageThreadEntry::create());
    ~StateSaveOnMessageThread();

    std::function<void(juce::MemoryBlock&)> produce;
    std::atomic<bool> aaxHosted { false };

    // False when the caller must build the state itself.
    bool requestState(juce::MemoryBlock& out);

    // Stores a state produced on the message thread (ignored elsewhere, and
    // when it is empty). `revisionBefore` is what stateRevision() returned
    // before the state was produced; a state stored without one counts as
    // older than any change.
    void storeState(const juce::MemoryBlock& state);
    void storeState(const juce::MemoryBlock& state, std::uint64_t revisionBefore);

    // Any thread, after a write of something the saved state holds: the
    // cache no longer matches. Writers call it once the write is done, so a
    // renewal that read the revision before producing sees the write or
    // renews again on its next turn.
    void noteStateChanged() noexcept { revision.fetch_add(1, std::memory_order_acq_rel); }
    std::uint64_t stateRevision() const noexcept { return revision.load(std::memory_order_acquire); }

    // The last state stored, however old; false when there is none.
    bool getNewestState(juce::MemoryBlock& out) const;

    // Milliseconds since the cache was stored; false when there is none.
    bool getCacheAge(juce::uint32& ageMillis) const;

    // The owner's timer keeps the cache fresh once a host thread has asked for
    // the state (or from the start under AAX), so a host thread that cannot
    // wait is answered with a recent state. Message thread only.
    //
    // A cache is renewed at most once per `maxAgeMillis`, and only after a
    // noted change; one older than `backstopMillis` is renewed regardless,
    // which bounds the staleness a write that was never noted could cause
    // (the save also reads what other modules write into the shared block).
    static constexpr juce::uint32 kCacheRenewalMillis = 1000;
    static constexpr juce::uint32 kCacheBackstopMillis = 60000;
    void renewCacheWhenDue(juce::uint32 maxAgeMillis = kCacheRenewalMillis,
                           juce::uint32 backstopMillis = kCacheBackstopMillis);

    // Message thread: produces the state once for every request waiting.
    void deliver();

    // A cache that is out of date shortens the wait as a current one does;
    // the caller then builds the state instead of getting the cache.
    static constexpr int kWaitWithCacheMillis = 100;
    static constexpr int kWaitWithoutCacheMillis = 2000;
    static constexpr juce::uint32 kRecentTimeoutMillis = 2000;

private:
    struct Request
    {
        juce::WaitableEvent done;
        juce::MemoryBlock data;
    };

    // Under the lock: a cache made before the latest change would lose it
    // if it were handed out.
    bool isCacheCurrent() const noexcept { return hasCache && cacheRevision == stateRevision(); }

    const std::shared_ptr<MessageThreadEntry> entry;
    juce::CriticalSection lock;
    std::vector<std::shared_ptr<Request>> requests;
    void produceAndStore(juce::MemoryBlock& state);

    juce::MemoryBlock cache;
    bool hasCache = false;
    juce::uint32 cacheTime = 0;
    std::atomic<std::uint64_t> revision { 1 };
    std::uint64_t cacheRevision = 0; // 0: older than any revision
    std::atomic<bool> stateRequested { false };
    juce::uint32 lastTimeout = 0;
    std::atomic<bool> deliveryQueued { false };
};

// Delivers per-parameter change flags, raised on any thread, to the message
// thread every 20 ms, unless `isBusy` says to wait.
class ParameterChangesOnMessageThread : public MessageThreadTimer
{
public:
    static constexpr int kNumFlags = 128;

    explicit ParameterChangesOnMessageThread(std::shared_ptr<MessageThreadEntry> entry = MessageThreadEntry::create());
    ~ParameterChangesOnMessageThread() override;

    std::function<void(int index)> onChange;
    std::function<bool()> isBusy;

    // Any thread; an index outside 0..127 is ignored.
    void markChanged(int index) noexcept;

    void timerCallback() override;

private:
    const std::shared_ptr<MessageThreadEntry> entry;
    std::array<std::atomic<juce::uint8>, kNumFlags> changed {};
    std::atomic<bool> armed { false };
};

// A processor's save for its host, on any thread: the state delivered but
// not applied yet, else the state the message thread produces (or its cache,
// when it cannot answer in time), else one that `build` makes on the calling
// thread inside the processor's entry, so the message thread's calls wait.
// The newest state made before (however old) when the message thread is
// parked in a call into the host, stays busy for ten seconds, or the
// processor is going: a build then could meet writes still under way.
void saveForHost(juce::MemoryBlock& out, const StateLoadOnMessageThread& loader, StateSaveOnMessageThread& saver,
                 MessageThreadEntry& entry, const std::function<void(juce::MemoryBlock&)>& build);

// The XML of a saved state in JUCE's binary form, or null. A state whose text
// is not UTF-8 was not written by JUCE, and JUCE's own reader would read past
// the end of it: it is refused before it gets there, and so is one whose
// elements nest deeper than a state could (JUCE's parser would overflow the
// caller's stack on thousands of levels). Text between elements,
// which no saved state has, is dropped, and an attribute given twice is read
// as its first.
std::unique_ptr<juce::XmlElement> parseSavedXml(const void* data, int size);

// The "Parameters" tree of a saved state (its tag compared ignoring case, as
// the hand-over takes it), typed "Parameters" exactly, so that a later save
// writes that tag; invalid for anything else.
juce::ValueTree parseSavedParametersTree(const void* data, int size);

// Applies the parameter values of a saved state at once, on any thread.
void applyParametersXml(const void* data, int size, juce::AudioProcessorValueTreeState& parameters);

// A value for a parameter from a saved state or a host: a finite value is
// brought into the parameter's range, anything else gives its default. JUCE's
// ranges assert on values outside them, and its text form of a NaN is
// undefined behaviour, so no other value may reach a parameter or a save.
float usableParameterValue(const juce::RangedAudioParameter& parameter, double value) noexcept;

// Makes every value of the "PARAM" children of a "Parameters" tree usable.
void sanitiseParameterValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters);
