#pragma once

// Who this gate is in the shared block: its instance id, the gate entry it
// claimed with it, and its (track's) name there. A new gate is nameless
// until its first tick names it, unless an assignment or a restore settled
// the name before.
//
// Threads: construction and giveBack with the processor's construction and
// destruction, on any host thread (the processor keeps the message thread
// out meanwhile); everything else on the message thread, or a host thread
// inside the processor's entry, within a GateLinkWork scope; hasEntry on any
// thread (the audio callback reads it).

#include "gate/GateEntryServices.h"
#include "shared/link/LinkContext.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

class GateEntryClaim
{
public:
    // Claims a free entry for a new id; none when all are taken or there is
    // no block.
    explicit GateEntryClaim(LinkContext& context);

    // Gives the entry back (off its row first), only while it holds this id.
    void giveBack();

    GateInstanceId id() const noexcept { return instanceId; }
    // -1 without an entry.
    int index() const noexcept { return entryIndex; }
    bool hasEntry() const noexcept { return entryHeld.load(std::memory_order_acquire); }
    const juce::String& name() const noexcept { return gateName; }
    // The context's wall clock at construction.
    juce::int64 createdAtMs() const noexcept { return createdAt; }

    // The name, also written to the entry.
    void setName(const juce::String& name);
    // A rename by the sequencer, which writes the entry: true when the name
    // changed (never before the first tick's naming).
    bool followEntryName();

    // ---- the first tick's naming ----
    bool isNamePending() const noexcept { return namePending; }
    bool isNameSettled() const noexcept { return nameSettled; }
    // An assignment or a restore names the gate: the first tick leaves it.
    void settleName() noexcept;
    // The first tick's naming has run, or will never be needed.
    void endFirstNaming() noexcept { namePending = false; }

    // ---- identity ----
    // The id becomes `id`, in the entry too; without an entry one is claimed.
    void adoptId(GateInstanceId id);
    // A fresh id and, for it, a fresh entry in place of the one held.
    void takeNewIdentity();

private:
    void claimEntry();

    LinkContext& context;
    GateInstanceId instanceId;
    int entryIndex = -1;
    std::atomic<bool> entryHeld { false };
    juce::String gateName;
    juce::int64 createdAt = 0;
    bool namePending = true;
    bool nameSettled = false;

    // The entry and name counter of the name last followed.
    struct FollowedName
    {
        int entry = -1;
        std::uint32_t counter = 0;
    };
    FollowedName followedName;

    JUCE_DECLARE_NON_COPYABLE(GateEntryClaim)
};
