/*
 * Checks the lifecycle of CorvaneMainProcessor against the shared block of sequencer slots. A new
 * processor claims the first free slot, writes its id halves, name, colour, row capacity and epoch
 * there, and becomes the preferred target. Destroying it frees only a slot that still holds its
 * own id. A processor with no free slot runs without touching the block. The file also checks
 * silent output, the accepted bus layouts and editor creation, and that destruction on a host
 * thread waits for a message-thread call in progress.
 */
#include "ProcessorTestSupport.h"

#include "sequencer/editor/CorvaneMainEditor.h"
#include "sequencer/editor/SequencerEditorFactory.h"

namespace
{
using Lifecycle = ProcessorTest;

// Slot names count from the slot index plus one, so a reclaimed slot 0 is named "Sequencer 1"
// again. A slot holder ticks every 100 with ten claim ticks left.
TEST_F(Lifecycle, ClaimsTheFirstFreeSlotWithANameAColourAndThreeRows)
{
    auto first = std::make_unique<CorvaneMainProcessor>();
    ASSERT_EQ(first->getSlotIndex(), 0);

    // Holding a reference to slot 0 lets the checks after first.reset() read the slot its owner
    // has just left.
    const auto& slot = block().slots[0];
    EXPECT_EQ(linkLoad(slot.inUse), 1);
    EXPECT_EQ(linkLoad(slot.sequencerIdLow), internals(*first).sequencerId().low);
    EXPECT_EQ(linkLoad(slot.sequencerIdHigh), internals(*first).sequencerId().high);
    EXPECT_EQ(readSharedName(slot), "Sequencer 1");
    EXPECT_EQ(first->getSequencerName(), "Sequencer 1");
    EXPECT_EQ(linkLoad(slot.colour), 0xff1d1d1eu);
    EXPECT_EQ(linkLoad(slot.rowCapacity), 3);
    EXPECT_EQ(linkLoad(slot.epoch), 1);
    EXPECT_EQ(linkLoad(block().preferredTargetSlot), 0);
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 1);
    EXPECT_EQ(first->getTimerInterval(), 100);
    EXPECT_EQ(internals(*first).claimTicksLeft(), 10);
    EXPECT_EQ(first->getName(), "Corvane Free");

    // The second processor finds slot 0 taken, so it claims slot 1, gets another colour and
    // becomes the preferred target.
    auto second = std::make_unique<CorvaneMainProcessor>();
    ASSERT_EQ(second->getSlotIndex(), 1);
    EXPECT_EQ(readSharedName(block().slots[1]), "Sequencer 2");
    EXPECT_EQ(linkLoad(block().slots[1].colour), 0xff0d2b4au);
    EXPECT_EQ(linkLoad(block().preferredTargetSlot), 1);
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 2);

    first.reset();
    EXPECT_EQ(linkLoad(slot.inUse), 0);
    EXPECT_EQ(linkLoad(slot.epoch), 1); // kept, so gates see a later claim
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 1);

    // A new sequencer takes the freed slot and becomes the preferred target.
    auto third = std::make_unique<CorvaneMainProcessor>();
    EXPECT_EQ(third->getSlotIndex(), 0);
    EXPECT_EQ(readSharedName(block().slots[0]), "Sequencer 1");
    // The epoch goes from 1 to 2 on the reclaim, which tells the new claim apart from the old one
    // in the same slot.
    EXPECT_EQ(linkLoad(slot.epoch), 2);
    EXPECT_EQ(linkLoad(block().preferredTargetSlot), 0);
}

// Only slotless behaviour is checked here: index -1, a 250 interval and no claim ticks.
TEST_F(Lifecycle, ASeventeenthSequencerRunsWithoutASlot)
{
    std::vector<std::unique_ptr<CorvaneMainProcessor>> sixteen;
    for (int i = 0; i < kNumSequencerSlots; ++i)
        sixteen.push_back(std::make_unique<CorvaneMainProcessor>());

    // Each slot's low id is recorded so the checks at the end can show that the extra processor
    // wrote to none of them.
    std::vector<std::uint64_t> ids;
    for (const auto& slot : block().slots)
        ids.push_back(linkLoad(slot.sequencerIdLow));

    TestPlayHead playHead;
    auto extra = makePlayingProcessor(playHead);
    EXPECT_EQ(extra->getSlotIndex(), -1);
    EXPECT_EQ(extra->getTimerInterval(), 250);
    EXPECT_EQ(internals(*extra).claimTicksLeft(), 0);
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 16);

    // Rendering, pumping messages, editing a step row and destruction are all run on the slotless
    // processor, and none of them may change a slot or the live count.
    EXPECT_EQ(render(*extra), 0.0f);
    pumpMessages(300);
    extra->setStepRow(0, 2, "Edit");
    extra.reset();

    for (int i = 0; i < kNumSequencerSlots; ++i)
        EXPECT_EQ(linkLoad(block().slots[i].sequencerIdLow), ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 16);
}

TEST_F(Lifecycle, ADestructorLeavesASlotThatHoldsAnotherId)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    auto& slot = block().slots[0];
    // Adding one to the stored low id makes the slot hold another id, so the destructor must leave
    // inUse and the live count as they are.
    linkStore(slot.sequencerIdLow, internals(*p).sequencerId().low + 1);

    p.reset();
    EXPECT_EQ(linkLoad(slot.inUse), 1);
    EXPECT_EQ(linkLoad(block().liveSequencerCount), 1);
}

// The output stays at 0.0f whether the processor is unprepared, has a play head, has a null play
// head, or has a play head with no position.
TEST_F(Lifecycle, OutputIsSilentWithAndWithoutSlotPlayHeadOrPreparation)
{
    auto unprepared = std::make_unique<CorvaneMainProcessor>();
    EXPECT_EQ(render(*unprepared), 0.0f);

    TestPlayHead playHead;
    auto playing = makePlayingProcessor(playHead);
    EXPECT_EQ(render(*playing), 0.0f);

    playing->setPlayHead(nullptr);
    EXPECT_EQ(render(*playing), 0.0f);

    playHead.hasPosition = false;
    playing->setPlayHead(&playHead);
    EXPECT_EQ(render(*playing), 0.0f);
}

TEST_F(Lifecycle, AcceptsAMonoOrStereoOutputOnlyAndHasItsEditor)
{
    // The processor is built with the link context and the editor factory; the layout checks
    // accept only one mono or stereo output.
    CorvaneMainProcessor p { getLinkContext(), createSequencerEditor }; // as the module makes it
    juce::AudioProcessor::BusesLayout layout;

    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.isBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE(p.isBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    EXPECT_FALSE(p.isBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(p.isBusesLayoutSupported(layout));

    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBusCount(true), 0);
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault()) << "hosts activate only buses flagged active by default";
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getProgramName(0), "Corvane Free") << "hosts list the one program by its name";
    EXPECT_TRUE(p.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    EXPECT_NE(dynamic_cast<CorvaneMainEditor*>(editor.get()), nullptr);
}
// A host thread destroys the sequencer while the message thread tells the
// host of a user's edit (a new row seed drawn), for longer than a hold of the
// message thread once waited: the destructor waits for that call, and the
// processor's listeners do not change under the notice (a listener removed
// meanwhile would make the host hear it twice).
TEST_F(Lifecycle, ADestructorOnAHostThreadWaitsForTheCallTheMessageThreadIsIn)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    auto* processor = p.get();
    // The edit is posted to the message thread, so randomizePattern runs only while messages are
    // pumped.
    const auto drawASeed = [](CorvaneMainProcessor* target) {
        juce::MessageManager::callAsync([target] { target->randomizePattern(); });
    };

    // What a host hears of the same edit when nothing destroys the processor.
    SlowHost undisturbed(0);
    {
        // This reference run gives the notice counts for the same edit when nothing destroys the
        // processor.
        CorvaneMainProcessor reference;
        reference.addListener(&undisturbed);
        drawASeed(&reference);
        pumpUntil([&] { return undisturbed.finished.load(); }, 5000);
        // Extra pumping lets late notices be counted before the listener is removed.
        pumpMessages(200);
        reference.removeListener(&undisturbed);
    }
    // A zero baseline would let the equality checks below pass without any notice at all.
    ASSERT_GT(undisturbed.parameterNotices.load(), 0);

    SlowHost host(2500);
    // The helper takes ownership of p, while the raw processor pointer is used only by the posted
    // edit.
    EXPECT_TRUE(destructionWaitsForTheCallInside(std::move(p), host, [&] { drawASeed(processor); }));
    EXPECT_EQ(host.parameterNotices.load(), undisturbed.parameterNotices.load());
    EXPECT_EQ(host.changeNotices.load(), undisturbed.changeNotices.load());
}
} // namespace
