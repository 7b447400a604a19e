#pragma once

#include "SharedLinkBlock.h"

// A lock across the modules of one process for the multi-step assignment
// operations. On Windows every module runs its message-thread work on the
// host's one GUI thread, so such operations never interleave; on Linux each
// module may have a message thread of its own, and this lock restores that
// guarantee. Re-entrant on one thread. Never take it on an audio thread.
// It lives in reserved header bytes (owner token at 32, depth at 36).
class ScopedLinkWriterLock
{
public:
    explicit ScopedLinkWriterLock(SharedLinkBlock* block) noexcept;
    ~ScopedLinkWriterLock();

    ScopedLinkWriterLock(const ScopedLinkWriterLock&) = delete;
    ScopedLinkWriterLock& operator=(const ScopedLinkWriterLock&) = delete;

private:
    SharedLinkBlock* block;
};
