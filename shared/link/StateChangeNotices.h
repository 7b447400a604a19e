#pragma once

// What a processor tells about a change of its saved state outside the
// parameters: the state saver's cache no longer matches (always), and the
// host hears of it (JUCE's non-parameter state change), so that it marks the
// project modified and a change it was not told of is not lost at quit.
//
// Threads: noteStateChanged on any thread; send and notify on the message
// thread, or a host thread inside the processor's entry (notify then sends
// nothing); the scopes on the thread whose notices they hold back. The host
// is called only on a thread of its own: where JUCE's message thread is the
// module's own (Linux, no editor open), notify sends nothing either.

#include "MessageThreadHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <utility>

class StateChangeNotices
{
public:
    StateChangeNotices(juce::AudioProcessor& processor, StateSaveOnMessageThread& saver,
                       MessageThreadEntry& entry) noexcept;

    // After a write of something the saved state holds, once the write is
    // done: the cached state is renewed before a host is served it again.
    void noteStateChanged() noexcept;

    // The host notice itself, sent now (a call out of the processor's entry:
    // the host may wait for one of its threads inside the call).
    void send();

    // A change the host must hear of: noted, and sent only on the message
    // thread while that is a host's thread, and never inside a suppression
    // or while a state loads. The reason says what changed; hosts are not
    // told it.
    void notify(const juce::String& reason);

    // Holds back what notify would send (the changes are still noted), for
    // as long as it lives; scopes nest.
    class ScopedSuppression
    {
    public:
        explicit ScopedSuppression(StateChangeNotices& notices) noexcept;
        ~ScopedSuppression();

        ScopedSuppression(const ScopedSuppression&) = delete;
        ScopedSuppression& operator=(const ScopedSuppression&) = delete;

    private:
        StateChangeNotices& owner;
        const bool wasSuppressed;
    };

    // The same while a state loads: the host does not hear of a load it asked for.
    class ScopedLoad
    {
    public:
        explicit ScopedLoad(StateChangeNotices& notices) noexcept;
        ~ScopedLoad();

        ScopedLoad(const ScopedLoad&) = delete;
        ScopedLoad& operator=(const ScopedLoad&) = delete;

    private:
        StateChangeNotices& owner;
        const bool wasLoading;
    };

private:
    juce::AudioProcessor& processor;
    StateSaveOnMessageThread& saver;
    MessageThreadEntry& entry;
    bool suppressed = false;
    std::atomic<bool> loading { false };
};
