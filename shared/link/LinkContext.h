#pragma once

// The module's view of the shared block: one LinkContext per loaded module,
// created on first use. Attaching maps the host process's block by a name
// made of the process id, the layout version and the block size, so every
// module of the process reaches the same memory.

#include "SharedLinkBlock.h"
#include "SlotSnapshot.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

struct LinkContext
{
    std::once_flag stampOnce;
    std::mutex mutex; // guards restoredGateIds
    std::set<std::pair<std::uint64_t, std::uint64_t>> restoredGateIds;
    std::atomic<bool> autoAssignNewSends { true };
    std::atomic<bool> muteWhenUnassigned { true };

    // Set once while the context is created, before anyone else sees it.
    SharedLinkBlock* block = nullptr;

    // The row patterns the module's gates build, shared per slot (lock-free,
    // any audio thread).
    ModuleRowPatterns rowPatterns;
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

// Resets slots and entries once when the block was left by another process
// (or never stamped). Runs at most once per context.
void checkProcessStamp(LinkContext& context) noexcept;

// The parent process when it is a known host, else this process.
std::uint32_t findHostProcessId();

// Deletes link files of an older build and this layout's shared-memory
// objects whose process has gone.
void removeStaleSharedMemoryFiles();
