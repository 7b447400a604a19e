#include "LinkContext.h"

#include "BlockAccess.h"
#include "BlockInitialisers.h"
#include "WriterLock.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace
{
struct MappedBlock
{
    std::string name;
    SharedLinkBlock* view;
};

std::mutex mappingCacheMutex;
std::vector<MappedBlock> mappingCache;

// How long a later user waits for the first user's initialisation. It is a
// few thousand stores, but the first user's thread can be preempted in the
// middle of them (a host loading plug-ins on several threads of a busy
// machine), and a module that gives up runs unlinked for the whole process:
// the bound is time, not a count of yields, which can pass in a millisecond.
constexpr std::uint32_t kReadyWaitMillis = 1000;

// How long a new instance waits for the last user of a block to remove its
// name; that user is only between two steps that wait for nothing.
constexpr std::uint32_t kGivenUpWaitMillis = 2000;

void initialiseNewBlock(SharedLinkBlock& block) noexcept
{
    linkStore(block.version, kLinkLayoutVersion);
    linkStore(block.processStamp, std::uint64_t { 0 });
    linkStore(block.preferredTargetSlot, -1);
    linkStore(block.claimedGateCount, 0);
    linkStore(block.transportReserved0, std::int64_t { 0 });
    linkStore(block.transportReserved1, 0.0);
    linkStore(block.transportReservedTempo, 120.0);
    linkStore(block.transportReserved3, 0);
    linkStore(block.transportReservedSampleRate, 44100);
    linkStore(block.lastAssignedSlot, 0);

    for (auto& slot : block.slots)
        initSequencerSlot(slot);
    for (auto& entry : block.gates)
        initGateEntry(entry);

    linkStore(block.liveSequencerCount, 0);
    linkStore(block.userCount, 0);
    linkStore(block.ready, 1u, std::memory_order_release);
}

// Drops a view from the module's cache and unmaps it: no one of this module
// uses it any more (a block given up by its last user, or one just mapped
// and never handed out).
void unmapBlock(SharedLinkBlock* view) noexcept
{
    if (view == nullptr)
        return;

    {
        std::lock_guard<std::mutex> lock(mappingCacheMutex);
        mappingCache.erase(std::remove_if(mappingCache.begin(), mappingCache.end(),
                                          [view](const MappedBlock& entry) { return entry.view == view; }),
                           mappingCache.end());
    }
    platform::unmapSharedMemory(view, kSharedBlockSize);
}

std::uint64_t ownProcessStamp() noexcept
{
    static const auto stamp = computeProcessStamp(platform::processCreationTime(), platform::currentProcessId());
    return stamp;
}

bool isGivenUp(const SharedLinkBlock& block) noexcept
{
    return linkLoad(block.userCount, std::memory_order_acquire) < 0;
}

// One more user, unless the block was given up.
bool tryJoin(SharedLinkBlock& block) noexcept
{
    auto users = linkLoad(block.userCount, std::memory_order_acquire);
    while (users >= 0)
        if (linkCompareExchange(block.userCount, users, users + 1))
            return true;
    return false;
}

// One user fewer; true when that was the last one and the block is now
// given up (only with `giveUpWhenLast`, else the count stays at 0).
bool leave(SharedLinkBlock& block, bool giveUpWhenLast) noexcept
{
    auto users = linkLoad(block.userCount, std::memory_order_acquire);
    while (users > 0)
    {
        const bool last = users == 1 && giveUpWhenLast;
        if (linkCompareExchange(block.userCount, users, last ? kBlockGivenUp : users - 1))
            return last;
    }
    return false; // a count another process left, reset since: nothing to give
}

// Under the context's attachMutex.
void checkStampOfContextBlock(LinkContext& context) noexcept
{
    auto* block = context.block;
    if (block == nullptr || context.stampedBlock == block)
        return;
    context.stampedBlock = block;

    const auto stamp = ownProcessStamp();
    if (linkLoad(block->processStamp, std::memory_order_acquire) == stamp)
        return;

    // Two modules' first instances may get here at once: one resets the
    // block under the lock, the other then finds the stamp set and leaves
    // alone what the first one's instances have claimed since. Until the
    // stamp is set no writer of this process holds the lock, so a lock
    // still held after a second was left by the block's former process.
    constexpr int kStaleLockMillis = 1000;
    ScopedLinkWriterLock lock(block, kStaleLockMillis);
    if (linkLoad(block->processStamp, std::memory_order_acquire) == stamp)
        return;

    for (auto& slot : block->slots)
        initSequencerSlot(slot, true);
    for (auto& entry : block->gates)
        initGateEntry(entry, true);

    linkStore(block->liveSequencerCount, 0);
    linkStore(block->claimedGateCount, 0);
    linkStore(block->userCount, 0); // its users were the other process's
    linkStore(block->processStamp, stamp, std::memory_order_release);
}

// Under the context's attachMutex, for a context whose block its last user
// gave up: maps the block now under the same name (a fresh one, or one
// another module mapped first). That last user may not have removed the old
// block's name yet; the name is tried again until it has.
bool renewSharedBlock(LinkContext& context) noexcept
{
    unmapBlock(context.block);
    context.block = nullptr;
    context.stampedBlock = nullptr;

    const auto tag = context.blockTag;
    const auto start = platform::millisecondCounter();
    for (;;)
    {
        if (attachSharedBlock(context, tag.c_str()))
        {
            // A block left by another process counts as given up only until
            // the stamp check resets it.
            auto* block = context.block;
            if (! isGivenUp(*block) || linkLoad(block->processStamp, std::memory_order_acquire) != ownProcessStamp())
                return true;

            unmapBlock(block);
            context.block = nullptr;
        }

        // Mapping the name can fail while the last user's removal of it and
        // another module's creation of the next block cross: tried again.
        if (platform::millisecondCounter() - start >= kGivenUpWaitMillis)
            return false;
        platform::yieldProcessor();
    }
}
} // namespace

std::string makeSharedObjectName(const char* tag)
{
    char text[160];
    std::snprintf(text, sizeof(text), "CORVANE_%s_P%u_S%llx", tag, platform::currentProcessId(),
                  static_cast<unsigned long long>(kSharedBlockSize));
    return text;
}

SharedLinkBlock* openSharedBlock(const char* tag) noexcept
{
    if (tag == nullptr)
        return nullptr;

    try
    {
        const auto name = makeSharedObjectName(tag);
        std::lock_guard<std::mutex> lock(mappingCacheMutex);

        for (const auto& entry : mappingCache)
            if (entry.name == name)
                return entry.view;

        auto* view = static_cast<SharedLinkBlock*>(platform::openSharedMemory(name, kSharedBlockSize));
        if (view != nullptr)
            mappingCache.push_back({ name, view });
        return view;
    }
    catch (...)
    {
        // The name or the mapping could not be made (no memory): no block,
        // so the instance runs unlinked, as without shared memory at all.
        return nullptr;
    }
}

bool attachSharedBlock(LinkContext& context, const char* tag, AttachOutcome* outcome) noexcept
{
    const auto report = [outcome](AttachOutcome o, bool result) {
        if (outcome != nullptr)
            *outcome = o;
        return result;
    };

    if (context.block != nullptr)
        return report(AttachOutcome::joined, true);

    auto* view = openSharedBlock(tag);
    if (view == nullptr)
        return report(AttachOutcome::failed, false);

    std::uint32_t expected = 0;
    if (linkCompareExchange(view->magic, expected, kLinkMagic))
    {
        initialiseNewBlock(*view);
        context.block = view;
        context.blockTag = tag;
        return report(AttachOutcome::initialised, true);
    }

    const auto waitStart = platform::millisecondCounter();
    while (linkLoad(view->ready, std::memory_order_acquire) == 0)
    {
        if (platform::millisecondCounter() - waitStart >= kReadyWaitMillis)
            return report(AttachOutcome::failed, false); // a first user that never finished
        platform::yieldProcessor();
    }

    if (linkLoad(view->version) != kLinkLayoutVersion)
        return report(AttachOutcome::failed, false);

    context.block = view;
    context.blockTag = tag;
    return report(AttachOutcome::joined, true);
}

std::uint64_t computeProcessStamp(std::uint64_t creationTime, std::uint32_t processId) noexcept
{
    const auto pid = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(processId)));
    const auto stamp = creationTime ^ (pid * 0x9E3779B97F4A7C15ull);
    return stamp == 0 ? 1 : stamp;
}

void checkProcessStamp(LinkContext& context) noexcept
{
    const std::lock_guard<std::mutex> lock(context.attachMutex);
    checkStampOfContextBlock(context);
}

SharedLinkBlock* joinSharedBlock(LinkContext& context) noexcept
{
    const std::lock_guard<std::mutex> lock(context.attachMutex);
    for (;;)
    {
        auto* block = context.block;
        if (block == nullptr)
        {
            // A renewal that failed leaves the module without a block; the
            // next instance tries again rather than running unlinked.
            if (context.blockTag.empty() || ! renewSharedBlock(context))
                return nullptr;
            continue;
        }

        checkStampOfContextBlock(context);
        if (tryJoin(*block))
            return block;

        // Given up by its last user: this module's instances are all gone
        // (each was a user), so the block goes from this module too.
        if (context.blockTag.empty() || ! renewSharedBlock(context))
            return nullptr;
    }
}

void leaveSharedBlock(LinkContext& context, SharedLinkBlock* joined) noexcept
{
    if (joined == nullptr)
        return;

    // A new instance of this module waits meanwhile, and then finds the
    // name removed; one of another module waits for that in renewSharedBlock.
    const std::lock_guard<std::mutex> lock(context.attachMutex);
    const bool named = joined == context.block && ! context.blockTag.empty();
    if (leave(*joined, named && platform::sharedMemoryOutlivesItsProcess()))
        platform::removeSharedMemory(makeSharedObjectName(context.blockTag.c_str()));
}

std::uint32_t findHostProcessId()
{
    const auto own = platform::currentProcessId();
    const auto parent = platform::parentProcessId(own);
    if (parent == 0)
        return own;

    auto path = platform::processExecutablePath(parent);
    if (path.empty())
        return own;

    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    for (const char* host : { "ableton", "cubase", "reaper", "studio one", "pro tools", "fl studio" })
        if (path.find(host) != std::string::npos)
            return parent;

    return own;
}
