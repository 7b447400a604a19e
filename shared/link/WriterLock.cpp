#include "WriterLock.h"

#include "BlockAccess.h"
#include "platform/Platform.h"

ScopedLinkWriterLock::ScopedLinkWriterLock(SharedLinkBlock* b) noexcept : ScopedLinkWriterLock(b, -1) {}

ScopedLinkWriterLock::ScopedLinkWriterLock(SharedLinkBlock* b, int takeOverAfterMillis) noexcept : block(b)
{
    if (block == nullptr)
        return;

    const auto me = platform::currentThreadToken();

    if (linkLoad(block->writerLockOwner, std::memory_order_acquire) == me)
    {
        linkStore(block->writerLockDepth, linkLoad(block->writerLockDepth) + 1u);
        return;
    }

    const auto start = platform::millisecondCounter();
    for (int tries = 1;; ++tries)
    {
        std::uint32_t expected = 0;
        if (linkCompareExchange(block->writerLockOwner, expected, me))
            break;

        // An owner thread that is gone (or a lock left in a stale block) is
        // taken over; a live owner holds it only for a few word stores.
        if ((tries % 256) == 0 && expected != 0
            && (! platform::isThreadAlive(expected)
                || (takeOverAfterMillis >= 0
                    && platform::millisecondCounter() - start >= static_cast<std::uint32_t>(takeOverAfterMillis)))
            && linkCompareExchange(block->writerLockOwner, expected, me))
            break;

        platform::yieldProcessor();
    }

    linkStore(block->writerLockDepth, 1u);
}

ScopedLinkWriterLock::~ScopedLinkWriterLock()
{
    if (block == nullptr)
        return;

    const auto me = platform::currentThreadToken();
    if (linkLoad(block->writerLockOwner, std::memory_order_acquire) != me)
        return; // taken over meanwhile: the lock is another thread's now

    const auto depth = linkLoad(block->writerLockDepth);
    if (depth > 1)
    {
        linkStore(block->writerLockDepth, depth - 1u);
        return;
    }

    linkStore(block->writerLockDepth, 0u);
    auto expected = me;
    linkCompareExchange(block->writerLockOwner, expected, 0u);
}
