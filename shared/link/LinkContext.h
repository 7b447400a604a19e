#pragma once

// The module's view of the shared block: one LinkContext per loaded module,
// created on first use. Attaching maps the host process's block by a name
// made of the process id, the layout version and the block size, so every
// module of the process reaches the same memory.

#include "SharedLinkBlock.h"
#include "SlotSnapshot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

// Milliseconds since 1970 by the system's clock.
inline std::int64_t systemClockMillis() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct LinkContext
{
    // Guards the changes of `block` after its attachment, `stampedBlock`,
    // and the joins and leaves of the block's users (SharedBlockUser).
    std::mutex attachMutex;
    SharedLinkBlock* stampedBlock = nullptr; // the block checkProcessStamp has seen
    std::string blockTag;                    // the tag `block` was mapped by; empty when set directly

    std::mutex mutex; // guards restoredGateIds
    std::set<std::pair<std::uint64_t, std::uint64_t>> restoredGateIds;
    std::atomic<bool> autoAssignNewSends { true };
    std::atomic<bool> muteWhenUnassigned { true };

    // Set while the context is created, before anyone else sees it. Replaced
    // (under attachMutex) only when the block's last user has given it up and
    // a new instance maps a fresh block: no instance of the module uses the
    // old block then.
    SharedLinkBlock* block = nullptr;

    // The row patterns the module's gates build, shared per slot (lock-free,
    // any audio thread).
    ModuleRowPatterns rowPatterns;

    // The clock the gates' time windows run on (a new gate's take-over
    // window, a copy's wait for its original), read on the message thread.
    // Set once, before any instance uses the context: a context of a test's
    // own may drive a clock of its own.
    std::function<std::int64_t()> wallClockMillis = systemClockMillis;
};

// The module's context, created on the first call (stale-file clean-up, block
// attachment, gate preferences, in that order).
LinkContext& getLinkContext();

inline constexpr const char* kSharedBlockTag = "SHARED_V39";

// "CORVANE_" + tag + "_P" + process id + "_S" + block size in lower-case hex.
std::string makeSharedObjectName(const char* tag);

// The mapped view of the named block (cached per module); null on failure.
SharedLinkBlock* openSharedBlock(const char* tag) noexcept;

enum class AttachOutcome
{
    failed,
    initialised, // this caller was the block's first user
    joined       // another user initialised it
};

// Maps and attaches the block once per context; true when `block` is set.
bool attachSharedBlock(LinkContext& context, const char* tag = kSharedBlockTag,
                       AttachOutcome* outcome = nullptr) noexcept;

// This process's stamp: creation time mixed with the process id, never 0.
std::uint64_t computeProcessStamp(std::uint64_t creationTime, std::uint32_t processId) noexcept;

// Resets slots, entries and the count of users once when the block was left
// by another process (or never stamped). Runs at most once per block a
// context attaches.
void checkProcessStamp(LinkContext& context) noexcept;

// A user of the context's block, counted in the block itself across all the
// modules of the process: every processor instance from its construction to
// its destruction (see SharedBlockUser). Joining maps a fresh block first
// when the one the context holds was given up by its last user; it returns
// the block joined, null when the caller works unlinked.
SharedLinkBlock* joinSharedBlock(LinkContext& context) noexcept;

// The block's last user gives it up where shared memory outlives its
// process: the block's name is removed, so the process leaves no object
// behind, and no one joins the block again.
void leaveSharedBlock(LinkContext& context, SharedLinkBlock* joined) noexcept;

// The parent process when it is a known host, else this process.
std::uint32_t findHostProcessId();

// Deletes link files of an older build and this layout's shared-memory
// objects whose process has gone.
void removeStaleSharedMemoryFiles();
