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
    linkStore(block.ready, 1u, std::memory_order_release);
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
    std::call_once(context.stampOnce, [&context] {
        auto* block = context.block;
        if (block == nullptr)
            return;

        static const auto stamp = computeProcessStamp(platform::processCreationTime(), platform::currentProcessId());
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
        linkStore(block->processStamp, stamp, std::memory_order_release);
    });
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

    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    for (const char* host : { "ableton", "cubase", "reaper", "studio one", "pro tools", "fl studio" })
        if (path.find(host) != std::string::npos)
            return parent;

    return own;
}
