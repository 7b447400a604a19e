#pragma once

// What the sequencer tells about a change of its saved state outside the
// parameters: the state saver's cache no longer matches (always), and the
// host hears of it (JUCE's non-parameter state change), so that it marks the
// project modified and a change it was not told of is not lost at quit.
//
// Threads: noteStateChanged on any thread; notify on the message thread, or a
// host thread inside the processor's entry (it then sends nothing); the
// scopes on the thread whose notices they hold back.

#include "shared/link/MessageThreadHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class SequencerStateNotices
{
public:
    SequencerStateNotices(juce::AudioProcessor& processor, StateSaveOnMessageThread& saver) noexcept;

    // After a write of something the saved state holds, once the write is
    // done: the cached state is renewed before a host is served it again.
    // Transport values (current step, playing) do not count.
    void noteStateChanged() noexcept;

    // A change the host must hear of: noted, and sent only on the message
    // thread, and never inside a suppression or while a state loads. The
    // reason says what changed; hosts are not told it.
    void notify(const juce::String& reason);

    // Holds back what notify would send (the changes are still noted), for
    // as long as it lives.
    class ScopedSuppression
    {
    public:
        explicit ScopedSuppression(SequencerStateNotices& notices) noexcept;
        ~ScopedSuppression();

    private:
        SequencerStateNotices& owner;
        const bool wasSuppressed;
        JUCE_DECLARE_NON_COPYABLE(ScopedSuppression)
    };

    // The same while a state loads: the host does not hear of a load it asked for.
    class ScopedLoad
    {
    public:
        explicit ScopedLoad(SequencerStateNotices& notices) noexcept;
        ~ScopedLoad();

    private:
        SequencerStateNotices& owner;
        const bool wasLoading;
        JUCE_DECLARE_NON_COPYABLE(ScopedLoad)
    };

private:
    juce::AudioProcessor& processor;
    StateSaveOnMessageThread& saver;
    bool suppressed = false;
    std::atomic<bool> loading { false };

    JUCE_DECLARE_NON_COPYABLE(SequencerStateNotices)
};
