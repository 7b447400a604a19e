#pragma once

#include "SharedLinkBlock.h"

// A lock across the modules of one process for the multi-step assignment
// operations. On Windows every module runs its message-thread work on the
// host's one GUI thread, so such operations never interleave; on Linux each
// module may have a message thread of its own, and this lock restores that
// guarantee. Re-entrant on one thread. Never take it on an audio thread.
// It lives in reserved header bytes (owner token at 32, depth at 36).
//
// A holder whose lock was taken over (its thread stalled while the lock was
// forced, see below) leaves the lock alone when it finally releases it.
class ScopedLinkWriterLock
{
public:
    explicit ScopedLinkWriterLock(SharedLinkBlock* block) noexcept;

    // Also takes the lock over from a live holder once `takeOverAfterMillis`
    // have passed: for the process-stamp check, where the lock can only be
    // held by another module's stamp check (a moment) or be left from the
    // process that had the block before (its thread id may live again here).
    ScopedLinkWriterLock(SharedLinkBlock* block, int takeOverAfterMillis) noexcept;

    ~ScopedLinkWriterLock();

    ScopedLinkWriterLock(const ScopedLinkWriterLock&) = delete;
    ScopedLinkWriterLock& operator=(const ScopedLinkWriterLock&) = delete;

private:
    SharedLinkBlock* block;
};
