#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/WriterLock.h"
#include "support/LoadedModule.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#if ! defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(Attachment, ObjectNameFollowsProcessIdAndSize)
{
    const auto pid = std::to_string(platform::currentProcessId());
    EXPECT_EQ(makeSharedObjectName(kSharedBlockTag), "CORVANE_SHARED_V39_P" + pid + "_S48140");
    EXPECT_EQ(openSharedBlock(nullptr), nullptr);
}

TEST(Attachment, RacingThreadsInitialiseExactlyOnce)
{
    TestBlockTag tag;
    constexpr int kNumThreads = 4;
    std::vector<LinkContext> contexts(kNumThreads);
    std::vector<AttachOutcome> outcomes(kNumThreads);
    std::atomic<int> waiting { kNumThreads };

    std::vector<std::thread> threads;
    for (int i = 0; i < kNumThreads; ++i)
        threads.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            attachSharedBlock(contexts[static_cast<size_t>(i)], tag.get(), &outcomes[static_cast<size_t>(i)]);
        });
    for (auto& t : threads)
        t.join();

    int initialised = 0;
    for (int i = 0; i < kNumThreads; ++i)
    {
        const auto& context = contexts[static_cast<size_t>(i)];
        initialised += outcomes[static_cast<size_t>(i)] == AttachOutcome::initialised ? 1 : 0;
        EXPECT_NE(outcomes[static_cast<size_t>(i)], AttachOutcome::failed);
        if (context.block != nullptr)
        {
            EXPECT_EQ(context.block, openSharedBlock(tag.get())) << "one mapping per module";
            EXPECT_EQ(context.block->ready, 1u);
        }
    }
    EXPECT_EQ(initialised, 1);
}

// Two copies of a module, loaded side by side with statics of their own,
// race for one block: exactly one initialises, both see the same memory
// through mappings of their own.
TEST(Attachment, TwoSeparatelyLoadedModulesShareOneBlock)
{
    const LoadedModule a(CORVANE_TEST_MODULE_A);
    const LoadedModule b(CORVANE_TEST_MODULE_B);
    ASSERT_TRUE(a.isLoaded()) << a.loadError();
    ASSERT_TRUE(b.isLoaded()) << b.loadError();
    ASSERT_NE(a.id(), b.id());

    using Attach = int (*)(const char*);
    using Block = void* (*)();
    auto attachA = a.find<Attach>("corvaneTestAttach");
    auto attachB = b.find<Attach>("corvaneTestAttach");
    auto blockA = a.find<Block>("corvaneTestBlock");
    auto blockB = b.find<Block>("corvaneTestBlock");
    ASSERT_TRUE(attachA && attachB && blockA && blockB);

    TestBlockTag tag;
    std::atomic<int> waiting { 2 };
    int outcomeA = -1, outcomeB = -1;
    auto race = [&](Attach attach, int& outcome) {
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
        outcome = attach(tag.get());
    };
    std::thread ta(race, attachA, std::ref(outcomeA));
    std::thread tb(race, attachB, std::ref(outcomeB));
    ta.join();
    tb.join();

    const auto initialised = static_cast<int>(AttachOutcome::initialised);
    const auto joined = static_cast<int>(AttachOutcome::joined);
    EXPECT_TRUE((outcomeA == initialised && outcomeB == joined) || (outcomeA == joined && outcomeB == initialised))
        << outcomeA << " " << outcomeB;

    auto* viewA = static_cast<SharedLinkBlock*>(blockA());
    auto* viewB = static_cast<SharedLinkBlock*>(blockB());
    ASSERT_NE(viewA, nullptr);
    ASSERT_NE(viewB, nullptr);
    EXPECT_NE(viewA, viewB) << "each module maps the block itself";

    linkStore(viewA->slots[2].colour, 0xff123456u);
    EXPECT_EQ(linkLoad(viewB->slots[2].colour), 0xff123456u);
    // The modules stay loaded: their mappings are never released.
}

namespace
{
bool objectExists(const std::string& name)
{
    for (const auto& n : platform::listSharedMemoryObjects())
        if (n == name)
            return true;
    return false;
}

// The link test module's functions, as two plug-in modules' instances use them.
struct ModuleUse
{
    using Attach = int (*)(const char*);
    using Join = void* (*)();
    using Leave = void (*)(void*);

    explicit ModuleUse(const LoadedModule& module)
        : attach(module.find<Attach>("corvaneTestAttach")), join(module.find<Join>("corvaneTestJoin")),
          leave(module.find<Leave>("corvaneTestLeave"))
    {
    }

    bool isComplete() const { return attach != nullptr && join != nullptr && leave != nullptr; }

    Attach attach;
    Join join;
    Leave leave;
};

SharedLinkBlock* asBlock(void* view) { return static_cast<SharedLinkBlock*>(view); }

// A new instance of module A joins the block that B's only instance holds:
// both modules on one block, whose only users they are, and which is gone
// once they go.
void expectANextInstanceJoins(SharedLinkBlock* ofB, const ModuleUse& useA, const ModuleUse& useB,
                              const TestBlockTag& tag)
{
    auto* nextOfA = asBlock(useA.join());
    ASSERT_NE(nextOfA, nullptr);
    linkStore(nextOfA->slots[7].colour, 0xff778899u);
    EXPECT_EQ(linkLoad(ofB->slots[7].colour), 0xff778899u) << "both modules on one block";
    EXPECT_EQ(linkLoad(ofB->userCount), 2);

    useA.leave(nextOfA);
    useB.leave(ofB);
    EXPECT_FALSE(objectExists(tag.objectName()));
}

// Two modules attached to a block of the test's own.
struct SharedBlockUsers : testing::Test
{
    const LoadedModule a { CORVANE_TEST_MODULE_A };
    const LoadedModule b { CORVANE_TEST_MODULE_B };
    const ModuleUse useA { a };
    const ModuleUse useB { b };
    TestBlockTag tag;

    void SetUp() override
    {
        ASSERT_TRUE(a.isLoaded() && b.isLoaded());
        ASSERT_TRUE(useA.isComplete() && useB.isComplete());
        ASSERT_NE(useA.attach(tag.get()), static_cast<int>(AttachOutcome::failed));
        ASSERT_NE(useB.attach(tag.get()), static_cast<int>(AttachOutcome::failed));
    }
};
} // namespace

// Every instance of every module counts itself in the block: the last one to
// go, in whichever module, removes the object, where objects outlive their
// process. The next instance, in either module, starts a fresh block that
// both modules share again.
TEST_F(SharedBlockUsers, TheLastUserOfAnyModuleGivesTheBlockUpAndTheNextStartsAFreshOne)
{
    const bool removable = platform::sharedMemoryOutlivesItsProcess();

    auto* firstA = asBlock(useA.join());
    auto* firstB = asBlock(useB.join());
    auto* secondB = asBlock(useB.join());
    ASSERT_TRUE(firstA != nullptr && firstB != nullptr && secondB == firstB);
    EXPECT_EQ(linkLoad(firstA->userCount), 3);
    linkStore(firstA->slots[4].colour, 0xff445566u);

    useB.leave(secondB);
    useB.leave(firstB); // B has none left; A still uses the block
    EXPECT_EQ(linkLoad(firstA->userCount), 1);
    EXPECT_EQ(objectExists(tag.objectName()), removable);

    useA.leave(firstA);
    EXPECT_FALSE(objectExists(tag.objectName())) << "the last user removes the object";

    // A new instance of B first: a fresh block, which A's next instance joins.
    auto* freshB = asBlock(useB.join());
    ASSERT_NE(freshB, nullptr);
    EXPECT_EQ(objectExists(tag.objectName()), removable);
    EXPECT_EQ(linkLoad(freshB->ready), 1u);
    EXPECT_EQ(linkLoad(freshB->slots[4].colour), removable ? 0xff1a1a1au : 0xff445566u);
    expectANextInstanceJoins(freshB, useA, useB, tag);
}

// The last instance of one module goes while the first instance of the other
// comes: however the two meet, the newcomer ends on the block that the next
// instance of the first module joins too, and nothing is left afterwards.
TEST_F(SharedBlockUsers, ALastUserGoingWhileAnotherModuleJoinsLeavesOneBlockForBoth)
{
    int apart = 0, unlinked = 0, leftBehind = 0;
    for (int round = 0; round < 200; ++round)
    {
        void* lastA = useA.join();
        void* newB = nullptr;
        std::atomic<int> waiting { 2 };
        const auto startTogether = [&waiting] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
        };
        std::thread going([&] {
            startTogether();
            useA.leave(lastA);
        });
        std::thread coming([&] {
            startTogether();
            newB = useB.join();
        });
        going.join();
        coming.join();

        void* nextA = useA.join();
        if (newB == nullptr || nextA == nullptr)
            ++unlinked;
        else
        {
            linkStore(asBlock(nextA)->slots[0].colour, 0xff000000u + static_cast<std::uint32_t>(round));
            apart +=
                linkLoad(asBlock(newB)->slots[0].colour) == 0xff000000u + static_cast<std::uint32_t>(round) ? 0 : 1;
        }
        useA.leave(nextA);
        useB.leave(newB);
        leftBehind += objectExists(tag.objectName()) ? 1 : 0;
    }
    EXPECT_EQ(apart, 0);
    EXPECT_EQ(unlinked, 0);
    EXPECT_EQ(leftBehind, 0);
}

// Module A's last instance goes while module B attaches for the first time:
// between B's creation of the block's name, which finds the name taken, and
// B's opening of the object under it. Where that removes the name (Linux), B
// finds no object there and tries the name again; where one call creates or
// opens the object (Windows), A's instance goes just before B's attach. B
// attaches either way, and the two modules share one block.
TEST(Attachment, AFirstAttachTriesAgainWhenAnotherModulesLastUserRemovesTheName)
{
    const LoadedModule a { CORVANE_TEST_MODULE_A };
    const LoadedModule b { CORVANE_TEST_MODULE_B };
    ASSERT_TRUE(a.isLoaded() && b.isLoaded());
    const ModuleUse useA { a };
    const ModuleUse useB { b };
    using WhenNameTaken = void (*)(platform::NameTakenHook, void*);
    const auto whenNameTakenInB = b.find<WhenNameTaken>("corvaneTestWhenNameTaken");
    ASSERT_TRUE(useA.isComplete() && useB.isComplete() && whenNameTakenInB != nullptr);

    TestBlockTag tag;
    ASSERT_EQ(useA.attach(tag.get()), static_cast<int>(AttachOutcome::initialised));
    void* lastOfA = useA.join();
    ASSERT_NE(lastOfA, nullptr);

    struct Race
    {
        const ModuleUse& a;
        void* lastOfA;
        int nameTaken = 0;
    } race { useA, lastOfA };
    whenNameTakenInB(
        [](const char*, void* context) {
            auto& r = *static_cast<Race*>(context);
            if (r.nameTaken++ == 0)
                r.a.leave(r.lastOfA);
        },
        &race);
    const bool namesAreRemoved = platform::sharedMemoryOutlivesItsProcess();
    if (! namesAreRemoved)
        useA.leave(lastOfA);
    const int outcome = useB.attach(tag.get());
    whenNameTakenInB(nullptr, nullptr);

    EXPECT_EQ(race.nameTaken, namesAreRemoved ? 1 : 0);
    EXPECT_EQ(outcome, static_cast<int>(namesAreRemoved ? AttachOutcome::initialised : AttachOutcome::joined))
        << "B attached, to a fresh block where the old one's name went";

    auto* firstOfB = asBlock(useB.join());
    ASSERT_NE(firstOfB, nullptr);
    expectANextInstanceJoins(firstOfB, useA, useB, tag);
}

#if ! defined(_WIN32)
// A module that could not map the next block (here its name is held by an
// object that is not ours, so it is refused) runs unlinked only while that
// lasts: the module's next instance maps the block again.
TEST_F(SharedBlockUsers, AModuleThatCouldNotMapTheNextBlockTriesAgainForItsNextInstance)
{
    void* first = useA.join();
    ASSERT_NE(first, nullptr);
    useA.leave(first); // the last user: the block is given up and its name removed
    ASSERT_FALSE(objectExists(tag.objectName()));

    const auto name = "/" + tag.objectName();
    const int stranger = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(fchmod(stranger, 0644), 0);
    EXPECT_EQ(useA.join(), nullptr) << "a block under a name that is not ours";
    shm_unlink(name.c_str());
    close(stranger);

    void* next = useA.join();
    EXPECT_NE(next, nullptr) << "the module stays unlinked after one failure";
    useA.leave(next);
}
#endif

// The first user's thread is preempted in the middle of its initialisation
// for far longer than a burst of yields takes: the later user still joins.
TEST(Attachment, ALaterUserWaitsForASlowFirstUser)
{
    TestBlockTag tag;
    auto* view = openSharedBlock(tag.get());
    ASSERT_NE(view, nullptr);
    std::uint32_t unclaimed = 0;
    ASSERT_TRUE(linkCompareExchange(view->magic, unclaimed, kLinkMagic));

    std::thread firstUser([view] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        linkStore(view->version, kLinkLayoutVersion);
        linkStore(view->ready, 1u, std::memory_order_release);
    });

    LinkContext context;
    AttachOutcome outcome {};
    const bool attached = attachSharedBlock(context, tag.get(), &outcome);
    firstUser.join();
    EXPECT_TRUE(attached);
    EXPECT_EQ(outcome, AttachOutcome::joined);
    EXPECT_EQ(context.block, view);
}

TEST(Attachment, ReadyNeverSetMeansUnlinked)
{
    TestBlockTag tag;
    auto* view = openSharedBlock(tag.get());
    ASSERT_NE(view, nullptr);
    view->magic = kLinkMagic; // a first user that never finished

    LinkContext context;
    AttachOutcome outcome {};
    EXPECT_FALSE(attachSharedBlock(context, tag.get(), &outcome));
    EXPECT_EQ(outcome, AttachOutcome::failed);
    EXPECT_EQ(context.block, nullptr);
}

TEST(Attachment, BlockOfAnotherLayoutVersionIsNotUsed)
{
    TestBlockTag tag;
    auto* view = openSharedBlock(tag.get());
    ASSERT_NE(view, nullptr);
    view->magic = kLinkMagic;
    view->version = 38;
    view->ready = 1;

    LinkContext context;
    EXPECT_FALSE(attachSharedBlock(context, tag.get()));
    EXPECT_EQ(context.block, nullptr);
}

// POSIX objects are machine-wide: these are the checks the Linux side makes
// (the Windows tests cover their own namespace).
#if ! defined(_WIN32)
namespace
{
// Creates a raw object the way another program might have left it.
bool createRawObject(const std::string& name, off_t size, mode_t mode, uid_t owner)
{
    const auto path = "/" + name;
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, size) == 0 && fchmod(fd, mode) == 0;
    if (owner != geteuid())
        ok = ok && fchown(fd, owner, static_cast<gid_t>(-1)) == 0;
    close(fd);
    return ok;
}
} // namespace

TEST(Attachment, ForeignOrMisshapenObjectsAreRefused)
{
    {
        TestBlockTag tag;
        ASSERT_TRUE(createRawObject(tag.objectName(), 4096, 0600, geteuid()));
        EXPECT_EQ(openSharedBlock(tag.get()), nullptr) << "wrong size";
    }
    {
        TestBlockTag tag;
        ASSERT_TRUE(createRawObject(tag.objectName(), static_cast<off_t>(kSharedBlockSize), 0644, geteuid()));
        EXPECT_EQ(openSharedBlock(tag.get()), nullptr) << "readable by others";
    }
    if (geteuid() == 0)
    {
        TestBlockTag tag;
        ASSERT_TRUE(createRawObject(tag.objectName(), static_cast<off_t>(kSharedBlockSize), 0600, 65534));
        EXPECT_EQ(openSharedBlock(tag.get()), nullptr) << "owned by another user";
    }
    {
        TestBlockTag tag;
        auto* view = openSharedBlock(tag.get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(openSharedBlock(tag.get()), view) << "cached per module";

        struct stat info
        {
        };
        const int fd = shm_open(("/" + tag.objectName()).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fstat(fd, &info), 0);
        close(fd);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(static_cast<std::size_t>(info.st_size), kSharedBlockSize);
    }
}
#endif

TEST(ProcessStamp, NeverZero)
{
    const std::uint32_t pid = 4242;
    const std::uint64_t creation = static_cast<std::uint64_t>(pid) * 0x9E3779B97F4A7C15ull;
    EXPECT_EQ(computeProcessStamp(creation, pid), 1u);
    EXPECT_EQ(computeProcessStamp(0, 1), 0x9E3779B97F4A7C15ull);
    // A process id is sign-extended before the multiplication.
    EXPECT_EQ(computeProcessStamp(0, 0xffffffffu), 0ull - 0x9E3779B97F4A7C15ull);
}

TEST(ProcessStamp, MismatchResetsSlotsAndEntriesOnceAndKeepsTheHeader)
{
    TestLink link;
    auto& b = link.block();

    b.processStamp = 12345;
    b.preferredTargetSlot = 5;
    b.lastAssignedSlot = 3;
    b.liveSequencerCount = 2;
    b.claimedGateCount = 4;
    b.slots[1].inUse = 1;
    b.slots[1].epoch = 9;
    b.slots[1].numSteps = 7;
    b.slots[1].nameCounter = 5; // left odd by a process that died mid-write
    b.gates[6].inUse = 1;
    b.gates[6].slotIndex = 1;
    b.writerLockOwner = 77;
    b.userCount = kBlockGivenUp; // that process's last user went, and it died before the name

    checkProcessStamp(link.context);

    const auto stamp = computeProcessStamp(platform::processCreationTime(), platform::currentProcessId());
    EXPECT_EQ(b.processStamp, stamp);
    EXPECT_EQ(b.preferredTargetSlot, 5);
    EXPECT_EQ(b.lastAssignedSlot, 3);
    EXPECT_EQ(b.magic, kLinkMagic);
    EXPECT_EQ(b.ready, 1u);
    EXPECT_EQ(b.liveSequencerCount, 0);
    EXPECT_EQ(b.claimedGateCount, 0);
    EXPECT_EQ(b.slots[1].inUse, 0);
    EXPECT_EQ(b.slots[1].epoch, 9);
    EXPECT_EQ(b.slots[1].numSteps, 64);
    EXPECT_EQ(b.slots[1].nameCounter % 2, 0u);
    EXPECT_EQ(b.gates[6].inUse, 0);
    EXPECT_EQ(b.gates[6].slotIndex, -1);
    EXPECT_EQ(b.writerLockOwner, 0u);
    EXPECT_EQ(b.userCount, 0);

    // Once per context; and another module of the process finds its stamp.
    b.slots[1].numSteps = 9;
    checkProcessStamp(link.context);
    LinkContext other;
    other.block = &b;
    checkProcessStamp(other);
    EXPECT_EQ(b.slots[1].numSteps, 9);
}

// The first instances of two modules start at once on a block another
// process left: one resets it, and what either claims afterwards stays.
TEST(ProcessStamp, TwoModulesStartingAtOnceResetTheBlockOnlyOnce)
{
    TestLink link;
    auto& b = link.block();

    int lostClaims = 0;
    for (int round = 0; round < 300; ++round)
    {
        linkStore(b.processStamp, std::uint64_t { 12345 });
        for (auto& slot : b.slots)
            linkStore(slot.inUse, 0);

        LinkContext modules[2];
        std::atomic<int> ready { 0 };
        std::vector<std::thread> starts;
        for (int m = 0; m < 2; ++m)
            starts.emplace_back([&, m] {
                modules[m].block = &b;
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                // The second module starts a little later each round.
                const auto start = std::chrono::steady_clock::now();
                while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(m * (round % 60)))
                    std::this_thread::yield();
                checkProcessStamp(modules[m]);
                ScopedLinkWriterLock lock(&b); // a sequencer's claim
                linkStore(b.slots[m].inUse, 1);
            });
        for (auto& start : starts)
            start.join();

        lostClaims += (linkLoad(b.slots[0].inUse) == 1 ? 0 : 1) + (linkLoad(b.slots[1].inUse) == 1 ? 0 : 1);
    }
    EXPECT_EQ(lostClaims, 0);
    EXPECT_EQ(b.writerLockOwner, 0u);
}

TEST(ProcessStamp, CreationTimeIsStableAndProcessFactsAreKnown)
{
    EXPECT_NE(platform::processCreationTime(), 0u);
    EXPECT_EQ(platform::processCreationTime(), platform::processCreationTime());
    EXPECT_TRUE(platform::isProcessRunning(platform::currentProcessId()));
    EXPECT_FALSE(platform::isProcessRunning(0));
#if ! defined(_WIN32)
    // A Windows process started from outside Windows (as Wine starts the
    // tests) has no parent; the Windows tests check a child's parent instead.
    EXPECT_NE(platform::parentProcessId(platform::currentProcessId()), 0u);
#endif
    EXPECT_FALSE(platform::processExecutablePath(platform::currentProcessId()).empty());

    LinkContext detached; // no block: nothing to check, nothing to crash
    checkProcessStamp(detached);
}
