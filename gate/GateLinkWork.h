#pragma once

// One piece of message-thread work on a gate's link, name or identity, as a
// scope. It holds the lock that guards what the saved state holds (against a
// host thread that builds the state itself) and the cross-module writer
// lock, so a multi-step read-then-write on the block is never interleaved
// with another module's. The host notice the work asked for is sent once,
// when the outermost scope ends and both locks are released, so a host that
// calls back in finds them free. Scopes nest on one thread.
//
// Threads: scopes on the message thread, or a host thread inside the
// processor's entry (a state applied where no message thread runs); the
// notice reaches the host only from the message thread while that is a
// host's thread (StateChangeNotices), and the next save holds the change
// either way. fieldsLock on any thread.

#include "shared/link/LinkContext.h"
#include "shared/link/StateChangeNotices.h"
#include "shared/link/WriterLock.h"

#include <juce_core/juce_core.h>

#include <optional>

class GateLinkWork
{
public:
    GateLinkWork(LinkContext& context, StateChangeNotices& notices) noexcept;

    class Scope
    {
    public:
        explicit Scope(GateLinkWork& work);
        ~Scope();

        bool isOutermost() const noexcept { return outermost; }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        GateLinkWork& work;
        bool outermost = false;
        std::optional<ScopedLinkWriterLock> writerLock;
    };

    // What the saved state holds changed, and the host must hear of it: the
    // cached state is renewed before a host is served it again, and the host
    // told when the outermost scope ends.
    void tellHost() noexcept;
    // What the saved state holds changed, without a notice (a load's own).
    void noteSavedStateChanged() noexcept;

    // Held by every scope; a host thread that builds the state takes it too.
    const juce::CriticalSection& fieldsLock() const noexcept { return lock; }

private:
    LinkContext& context;
    StateChangeNotices& notices;
    juce::CriticalSection lock;
    int depth = 0;
    bool noticePending = false;

    JUCE_DECLARE_NON_COPYABLE(GateLinkWork)
};
