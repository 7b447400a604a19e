// The audio callback rewrites the slot's settings, row records and snapshot
// only after something they are made from changed. These tests change the
// model in every way the processor can and check that after the next block
// the slot holds, byte for byte, what a whole publish of the same model
// writes: a change that never reaches the slot would reach no gate either.

#include "ProcessorTestSupport.h"
#include "support/SequencerModelTestAccess.h"

#include "sequencer/engine/ParameterTable.h"
#include "shared/link/BlockInitialisers.h"

#include <cstring>
#include <functional>
#include <thread>

namespace
{

std::unique_ptr<SequencerSlot> copyOf(const SequencerSlot& slot)
{
    auto copy = std::make_unique<SequencerSlot>();
    std::memcpy(copy.get(), &slot, sizeof(SequencerSlot));
    return copy;
}

::testing::AssertionResult sameBytes(const SequencerSlot& actual, const SequencerSlot& expected)
{
    const auto* a = reinterpret_cast<const unsigned char*>(&actual);
    const auto* e = reinterpret_cast<const unsigned char*>(&expected);
    for (std::size_t i = 0; i < sizeof(SequencerSlot); ++i)
        if (a[i] != e[i])
            return ::testing::AssertionFailure() << "the slots differ first at byte " << i;
    return ::testing::AssertionSuccess();
}

// The slot as it is, with every word the whole publish owns written again
// from the processor's model, the snapshot through a cache that knows nothing.
std::unique_ptr<SequencerSlot> wholePublishOf(CorvaneMainProcessor& p, const SequencerSlot& slot)
{
    auto expected = copyOf(slot);
    PublishedRandomizer fresh;
    EXPECT_TRUE(internals(p).publishWholeSlot(*expected, fresh));
    linkStore(expected->snapshotCounter, linkLoad(slot.snapshotCounter)); // its own bracket moved it
    return expected;
}

::testing::AssertionResult holdsWholePublish(CorvaneMainProcessor& p, const SequencerSlot& slot)
{
    return sameBytes(*copyOf(slot), *wholePublishOf(p, slot));
}

struct Change
{
    const char* what;
    std::function<void(CorvaneMainProcessor&)> apply;
    bool reachesSlot = true; // the words the publish owns differ afterwards
};

// A sequencer with a gate on row 1, whose settings all differ from a fresh
// processor's, saved: loading it changes every kind of published word.
juce::MemoryBlock stateWithEverythingChanged()
{
    auto source = std::make_unique<CorvaneMainProcessor>();
    auto& m = internals(*source).model();
    internals(m).fields().rowMutes[1] = true;
    internals(m).fields().rowVolumes[2] = 0.25f;
    m.setRowExcluded(5, true);
    internals(m).fields().rowProbabilities[3] = 0.5f;
    internals(m).fields().rowLocks[2] = true;
    internals(m).fields().legatoMode = false;
    internals(m).fields().releaseSteps = 1.5f;
    internals(m).fields().volumeSmoothingSeconds = 0.2f;
    internals(m).fields().gateLoop.active = true;
    internals(m).fields().gateLoop.tracksFullPattern = false;
    internals(m).fields().gateLoop.start = 2;
    internals(m).fields().gateLoop.length = 3;
    m.updatePackedLoopRanges();
    source->getPatternEdits().setBypassAllSends(true);
    ProcessorTest::setParameter(*source, "stepFadeOut", 0.4f);
    ProcessorTest::setParameter(*source, "lockGates", 1.0f);
    return ProcessorTest::saveState(*source);
}

juce::MemoryBlock withSolo(const juce::MemoryBlock& state, int soloRow)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    auto* sequencer = xml->getChildByName("Sequencer");
    EXPECT_NE(sequencer, nullptr);
    if (sequencer != nullptr)
        sequencer->setAttribute("soloRow", soloRow);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

void loadState(CorvaneMainProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

void setFromHostThread(CorvaneMainProcessor& p, const char* id, float plainValue)
{
    std::thread host([&] { ProcessorTest::setParameter(p, id, plainValue); });
    host.join();
}

// A playing processor whose slot has had its first publish.
struct SlotPublish : ProcessorTest
{
    TestPlayHead playHead;
    std::unique_ptr<CorvaneMainProcessor> p;

    void SetUp() override
    {
        ProcessorTest::SetUp();
        p = makePlayingProcessor(playHead);
        render(*p);
    }

    void TearDown() override
    {
        p.reset();
        ProcessorTest::TearDown();
    }

    // Moves each table parameter to the other end of its range with `set`,
    // renders a block after each and checks the slot; returns how many moves
    // changed the slot.
    int moveEveryParameter(void (*set)(CorvaneMainProcessor&, const char* id, float plainValue))
    {
        auto& slot = slotOf(*p);
        int reached = 0;
        for (int i = 0; i < kNumTableParameters; ++i)
        {
            const auto& parameter = parameterTable[static_cast<std::size_t>(i)];
            SCOPED_TRACE(parameter.id);
            const auto before = copyOf(slot);
            const float value =
                parameterValue(*p, parameter.id) == parameter.maximum ? parameter.minimum : parameter.maximum;
            set(*p, parameter.id, value);
            render(*p);
            EXPECT_TRUE(holdsWholePublish(*p, slot));
            reached += sameBytes(*before, slot) ? 0 : 1;
        }
        return reached;
    }
};

TEST_F(SlotPublish, EveryKindOfChangeReachesTheSlotByTheNextBlock)
{
    auto& slot = slotOf(*p);
    const int gate = addGate("Kick", 31, 32);
    const auto everything = stateWithEverythingChanged();

    const Change changes[] {
        { "a parameter from a host thread, before the message thread sees it",
          [](auto& q) { setFromHostThread(q, "stepFadeOut", 0.3f); } },
        { "the grid step from a host thread", [](auto& q) { setFromHostThread(q, "gridModifier", 1.0f); } },
        { "a range from a host thread", [](auto& q) { setFromHostThread(q, "volumeRangeMax", 0.6f); } },
        { "the randomiser's spread from a host thread",
          [](auto& q) { setFromHostThread(q, "randomizeVolumeSpread", 0.4f); } },
        { "a row excluded", [](auto& q) { q.getPatternEdits().toggleRowExcluded(3); } },
        { "a row taken back in", [](auto& q) { q.getPatternEdits().toggleRowExcluded(3); } },
        { "the pattern randomised: a new row seed", [](auto& q) { q.randomizePattern(); } },
        { "the anti-click fade", [](auto& q) { q.setAntiClickFadeSamples(100); } },
        { "bypass", [](auto& q) { q.getPatternEdits().setBypassAllSends(true); } },
        { "bypass off", [](auto& q) { q.getPatternEdits().setBypassAllSends(false); } },
        { "a gate on a row: the row list",
          [&](auto& q) {
              ASSERT_TRUE(assignGate(context, gate, q.getSlotIndex(), 1));
              internals(q).rebuildRowList();
          } },
        { "the editor's row poll", [](auto& q) { q.getGateRoster().pollAssignedRows(); }, false },
        { "the gate released: the step counts rewritten in place", [](auto& q) { q.getGateRoster().releaseTrack(1); } },
        { "every parameter applied again", [](auto& q) { internals(q).applyAllParametersToModel(); }, false },
        { "a state load: mutes, volumes, exclusions, locks, loops, bypass, legato, release, smoothing",
          [&](auto& q) { loadState(q, everything); } },
        { "a state load: solo", [&](auto& q) { loadState(q, withSolo(everything, 3)); } },
        { "a state load: solo off", [&](auto& q) { loadState(q, withSolo(everything, -1)); } },
        { "the pattern cleared", [](auto& q) { q.clearPattern("Clear"); }, false },
        { "a step set and locked",
          [](auto& q) {
              q.setStepRow(2, 1, "Set");
              q.getPatternEdits().toggleStepLock(2, "Lock");
          },
          false },
    };

    ASSERT_TRUE(holdsWholePublish(*p, slot));

    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.what);
        const auto before = copyOf(slot);
        change.apply(*p);
        render(*p);
        EXPECT_TRUE(holdsWholePublish(*p, slot));
        EXPECT_EQ(! sameBytes(*before, *wholePublishOf(*p, *before)), change.reachesSlot);
    }
}

// Every table parameter on the message thread, each moved to the other end
// of its range and back.
TEST_F(SlotPublish, EveryParameterReachesTheSlotByTheNextBlock)
{
    int reached = 0;
    for (int round = 0; round < 2; ++round)
        reached += moveEveryParameter(setParameter);

    // Some moves change nothing the slot holds (a range end held by the
    // other end, the counts' link), but most do.
    EXPECT_GE(reached * 4, 2 * kNumTableParameters * 3);
}

// The same from a host thread, with the message thread never running in
// between, as in an offline render: what a host thread applies at once (the
// fades and their curves, the ranges, the randomiser, the grid step) is in
// the slot by the next block; counts and switches wait for the message thread.
TEST_F(SlotPublish, EveryParameterFromAHostThreadIsInTheSlotByTheNextBlock)
{
    // Of the fourteen settings applied at once, only a range end that the
    // other end holds changes nothing.
    EXPECT_GE(moveEveryParameter(setFromHostThread), 10);
}

TEST_F(SlotPublish, AStateLoadLeavesTheSlotWholeBeforeAnyBlock)
{
    auto& slot = slotOf(*p);

    const auto before = copyOf(slot);
    loadState(*p, stateWithEverythingChanged());
    EXPECT_TRUE(holdsWholePublish(*p, slot));
    EXPECT_FALSE(sameBytes(*before, slot));
}

TEST_F(SlotPublish, ASkippedPublishIsMadeUpByTheNextOne)
{
    auto& slot = slotOf(*p);

    // Another publish runs: this block writes nothing and records nothing.
    internals(*p).setPublishBusy(true);
    p->setAntiClickFadeSamples(300);
    render(*p);
    EXPECT_NE(linkLoad(slot.minFadeSamples), 300);
    internals(*p).setPublishBusy(false);

    render(*p);
    EXPECT_TRUE(holdsWholePublish(*p, slot));

    // The snapshot's counter held elsewhere: the rest goes in, the snapshot
    // follows once the counter is free.
    const auto counter = linkLoad(slot.snapshotCounter);
    p->getPatternEdits().toggleRowExcluded(7);
    linkStore(slot.snapshotCounter, counter + 1);
    render(*p);
    EXPECT_EQ(linkLoad(slot.rows[6].excluded), 1);
    EXPECT_EQ(linkLoad(slot.randomizer.rowExcluded[7]), 0);
    linkStore(slot.snapshotCounter, counter + 2);
    render(*p);
    EXPECT_TRUE(holdsWholePublish(*p, slot));
}

TEST_F(SlotPublish, TheTimerKeepsTheSlotWholeAfterTheAudioStopped)
{
    auto& slot = slotOf(*p);

    // The first tick sees the callback's publishes; the second publishes itself.
    internals(*p).timerTick();
    p->setAntiClickFadeSamples(200);
    p->getPatternEdits().toggleRowExcluded(4);
    internals(*p).timerTick();
    EXPECT_TRUE(holdsWholePublish(*p, slot));
    EXPECT_EQ(linkLoad(slot.minFadeSamples), 200);
}

TEST_F(SlotPublish, AResetOrANewClaimOfTheSlotIsFilledAgainWhole)
{
    auto& slot = slotOf(*p);
    setParameter(*p, "stepFadeIn", 0.2f);
    p->getPatternEdits().toggleRowExcluded(2);
    render(*p);

    // Between claims the reserved arrays are written only once: a foreign
    // word stays until the slot is claimed again.
    linkStore(slot.reservedOnes128[9], 0.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.reservedOnes128[9]), 0.0f);

    // Freed: every word back to its default, the snapshot included.
    initSequencerSlot(slot);
    render(*p);
    EXPECT_TRUE(holdsWholePublish(*p, slot));
    EXPECT_EQ(linkLoad(slot.randomizer.rowSeed), internals(*p).model().fields().rowSeed.load());

    // Claimed again, then freed and claimed once more between two blocks:
    // whatever the slot held before is replaced.
    for (int claim = 0; claim < 2; ++claim)
    {
        if (claim == 1)
            initSequencerSlot(slot);
        linkStore(slot.reservedOnes640[3], 0.0f);
        linkStore(slot.stepFadeIn, 0.9f);
        linkStore(slot.inUse, 1);
        linkFetchAdd(slot.epoch, 1);
        render(*p);
        EXPECT_TRUE(holdsWholePublish(*p, slot)) << claim;
        EXPECT_EQ(linkLoad(slot.reservedOnes640[3]), 1.0f) << claim;
    }
}
} // namespace
