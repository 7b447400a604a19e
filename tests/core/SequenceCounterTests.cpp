#include "shared/link/BlockAccess.h"
#include "shared/link/WriterLock.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{
bool isUniform(const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 1; i < size; ++i)
        if (bytes[i] != bytes[0])
            return false;
    return true;
}

// Copies a guarded region the way a reader does; false when torn.
template <typename Region>
bool readWhole(const std::uint32_t& counter, const Region& region, Region& out)
{
    const auto begin = readCounterBegin(counter);
    if ((begin & 1u) != 0)
        return false;
    copyFromShared(&out, &region, sizeof(Region));
    return readCounterValidate(counter, begin);
}
} // namespace

// Writers rewrite the step values (1.5 KB) with one byte value at a time
// while readers copy them: a copy that the counter accepts is never mixed.
// Two writers stand for two modules' message threads writing one record.
TEST(SequenceCounter, AcceptedCopiesAreNeverMixedUnderConcurrentWriters)
{
    TestLink link;
    auto& slot = link.block().slots[0];
    {
        ScopedSequenceWrite write(slot.valuesCounter);
        fillShared(&slot.stepValues, 0xee, sizeof(StepValuesBlock));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> writersInside { 0 };
    std::atomic<bool> writersOverlapped { false };

    auto writer = [&](std::uint8_t base) {
        std::vector<std::uint8_t> bytes(sizeof(StepValuesBlock));
        for (std::uint8_t v = base; ! stop.load(); v = static_cast<std::uint8_t>(v + 2))
        {
            std::memset(bytes.data(), v, bytes.size());
            {
                ScopedSequenceWrite write(slot.valuesCounter);
                if (writersInside.fetch_add(1) != 0)
                    writersOverlapped = true;
                copyToShared(&slot.stepValues, bytes.data(), bytes.size());
                writersInside.fetch_sub(1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // let readers finish some copies
        }
    };

    std::atomic<int> accepted { 0 };
    std::atomic<int> mixed { 0 };
    auto reader = [&] {
        auto copy = std::make_unique<StepValuesBlock>();
        while (! stop.load())
        {
            if (readWhole(slot.valuesCounter, slot.stepValues, *copy))
            {
                ++accepted;
                if (! isUniform(reinterpret_cast<const std::uint8_t*>(copy.get()), sizeof(StepValuesBlock)))
                    ++mixed;
            }
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(writer, std::uint8_t { 0 });
    threads.emplace_back(writer, std::uint8_t { 1 });
    threads.emplace_back(reader);
    threads.emplace_back(reader);

    // Some 400 ms of it, and however long a busy machine takes for a few
    // hundred accepted copies.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400)
           || (accepted.load() < 200 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (auto& t : threads)
        t.join();

    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_FALSE(writersOverlapped.load());
    EXPECT_EQ(slot.valuesCounter % 2, 0u);
}

TEST(SequenceCounter, AStuckOddCounterNeverHangsReadersOrWriters)
{
    std::uint32_t counter = 41;

    EXPECT_EQ(waitForEvenCounter(counter), 41u) << "a spinning reader gives up";

    std::uint32_t odd = 0;
    EXPECT_FALSE(tryBeginSequenceWrite(counter, odd)) << "an audio-thread writer never waits";
    EXPECT_EQ(counter, 41u);

    const auto start = platform::millisecondCounter();
    const auto taken = beginSequenceWrite(counter, 50);
    EXPECT_GE(platform::millisecondCounter() - start, 40u);
    EXPECT_EQ(taken % 2, 1u);
    endSequenceWrite(counter, taken);
    EXPECT_EQ(counter % 2, 0u);
    EXPECT_GT(counter, 41u) << "counters only count upwards";
}

// A writer that stalls for over a second loses its counter to the next one;
// when it finally ends its write, the counter stays where the other left it.
TEST(SequenceCounter, ALateEndOfATakenOverWriteLeavesTheCounterAlone)
{
    std::uint32_t counter = 10;
    const auto stalled = beginSequenceWrite(counter);
    const auto takenOver = beginSequenceWrite(counter, 0);
    EXPECT_EQ(takenOver, 13u);

    endSequenceWrite(counter, stalled); // while the other still writes
    EXPECT_EQ(counter, 13u) << "the write in progress stays visible to readers";
    endSequenceWrite(counter, takenOver);
    EXPECT_EQ(counter, 14u);
    endSequenceWrite(counter, stalled); // after the other has finished
    EXPECT_EQ(counter, 14u) << "never back to a value a reader may have seen";

    // The writer lock likewise: a holder whose lock was forced leaves it alone.
    TestLink link;
    auto* block = &link.block();
    std::atomic<bool> held { false }, release { false };
    std::thread stalledHolder([&] {
        ScopedLinkWriterLock lock(block);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    {
        ScopedLinkWriterLock forced(block, 0);
        EXPECT_EQ(block->writerLockOwner, platform::currentThreadToken());
        release = true;
        stalledHolder.join();
        EXPECT_EQ(block->writerLockOwner, platform::currentThreadToken());
        EXPECT_EQ(block->writerLockDepth, 1u);
    }
    EXPECT_EQ(block->writerLockOwner, 0u);
}

TEST(SequenceCounter, BracketAddsTwoAndTryBeginSucceedsOnEven)
{
    std::uint32_t counter = 10;
    {
        ScopedSequenceWrite write(counter);
        EXPECT_EQ(counter, 11u);
    }
    EXPECT_EQ(counter, 12u);

    std::uint32_t odd = 0;
    ASSERT_TRUE(tryBeginSequenceWrite(counter, odd));
    EXPECT_EQ(odd, 13u);
    endSequenceWrite(counter, odd);
    EXPECT_EQ(counter, 14u);

    std::uint32_t wrapping = 0xfffffffeu;
    {
        ScopedSequenceWrite write(wrapping);
    }
    EXPECT_EQ(wrapping, 0u);
}

TEST(WriterLock, SerialisesThreadsAndIsReentrant)
{
    TestLink link;
    auto* block = &link.block();
    auto& word = block->slots[3].epoch; // any word: read-modify-write under the lock

    auto work = [&] {
        for (int i = 0; i < 5000; ++i)
        {
            ScopedLinkWriterLock lock(block);
            ScopedLinkWriterLock nested(block);
            const auto v = linkLoad(word);
            if ((i % 64) == 0)
                std::this_thread::yield();
            linkStore(word, v + 1);
        }
    };

    std::thread a(work), b(work);
    a.join();
    b.join();

    EXPECT_EQ(word, 10000);
    EXPECT_EQ(block->writerLockOwner, 0u);
    EXPECT_EQ(block->writerLockDepth, 0u);
}

// A nested scope that ends leaves the outer one holding the lock; the lock
// is free only when the outer scope ends.
TEST(WriterLock, ANestedScopeEndingLeavesTheOuterHolding)
{
    TestLink link;
    auto* block = &link.block();
    const auto me = platform::currentThreadToken();

    std::optional<ScopedLinkWriterLock> outer;
    outer.emplace(block);
    {
        ScopedLinkWriterLock nested(block);
        {
            ScopedLinkWriterLock deeper(block);
        }
        EXPECT_EQ(linkLoad(block->writerLockOwner), me);
    }
    EXPECT_EQ(linkLoad(block->writerLockOwner), me);
    EXPECT_EQ(linkLoad(block->writerLockDepth), 1u);

    outer.reset();
    EXPECT_EQ(linkLoad(block->writerLockOwner), 0u);
    EXPECT_EQ(linkLoad(block->writerLockDepth), 0u);
}

TEST(WriterLock, LockOfAVanishedThreadIsTakenOver)
{
    TestLink link;
    auto* block = &link.block();

    std::uint32_t deadToken = 0;
    std::thread([&] { deadToken = platform::currentThreadToken(); }).join();
    block->writerLockOwner = deadToken;
    block->writerLockDepth = 1;

    {
        ScopedLinkWriterLock lock(block);
        EXPECT_EQ(block->writerLockOwner, platform::currentThreadToken());
    }
    EXPECT_EQ(block->writerLockOwner, 0u);

    ScopedLinkWriterLock nothing(nullptr); // no block: no lock, no crash
}
