// A state that fails part of the way in: memory runs out while the model's
// lanes are being sized, after a parameter went in and the row lane took its
// new length, before the gate and volume lanes took theirs.

#include "ProcessorTestSupport.h"
#include "support/AllocationFaults.h"

namespace
{
using StateLoadFailure = ProcessorTest;

// What the plug-in writes to JUCE's log.
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger(this); }
    ~LogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// The sequencer's own state with longer lanes, another row on step 90 and
// another fade-out, in its parameter and in its model.
juce::MemoryBlock withLongerLanes(const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    auto* model = xml->getChildByName("Sequencer");
    model->setAttribute("numSteps", 100);
    model->setAttribute("numGateSteps", 99);
    model->setAttribute("numVolumeSteps", 98);
    model->setAttribute("fadeOutNorm", 0.5);
    for (auto* child : model->getChildWithTagNameIterator("Step"))
        if (child->getIntAttribute("index") == 90)
            child->setAttribute("activeRow", 3);
    xml->getChildByAttribute("id", "stepFadeOut")->setAttribute("value", 0.5);

    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    return changed;
}

void load(CorvaneMainProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

TEST_F(StateLoadFailure, AStateThatFailsInTheLanesLeavesTheSequencerAsItWas)
{
    if (! ScopedFailingAllocation::isAvailable())
        GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail";

    TestPlayHead playHead;
    auto sequencer = makePlayingProcessor(playHead);
    sequencer->setSequencerName("Drums");
    setParameter(*sequencer, "stepFadeOut", 0.25f);
    sequencer->setStepRow(3, 2, "Set");
    render(*sequencer);
    const float publishedFadeOut = linkLoad(slotOf(*sequencer).stepFadeOut);
    const auto before = saveState(*sequencer);
    const auto modelBefore = internals(*sequencer).model().saveToValueTree();
    const auto longer = withLongerLanes(before);
    ASSERT_EQ(internals(*sequencer).model().fields().gateLane.capacity(), 16u)
        << "the gate lane grows to 99 steps in one allocation";

    LogLines log;
    {
        const ScopedFailingAllocation outOfMemory(99 * sizeof(GateStepData));
        load(*sequencer, longer);
        ASSERT_TRUE(outOfMemory.hasFailed());
    }

    EXPECT_EQ(log.lines.size(), 1) << log.lines.joinIntoString("\n");
    EXPECT_TRUE(log.lines[0].contains("failed to load")) << log.lines[0];

    const auto& model = internals(*sequencer).model().fields();
    EXPECT_EQ(model.rowLane.size(), 16u);
    EXPECT_EQ(model.gateLane.size(), 16u);
    EXPECT_EQ(model.rowSteps[90].activeRow.load(), 0);
    EXPECT_FLOAT_EQ(model.fadeOutNorm, 0.25f);
    EXPECT_TRUE(internals(*sequencer).model().saveToValueTree().isEquivalentTo(modelBefore));
    EXPECT_EQ(parameterValue(*sequencer, "stepFadeOut"), 0.25f);
    EXPECT_FALSE(internals(*sequencer).stateLoaded());

    // The gates play the pattern from before, and a host saving now saves it.
    render(*sequencer);
    EXPECT_EQ(linkLoad(slotOf(*sequencer).numSteps), 16);
    EXPECT_EQ(linkLoad(slotOf(*sequencer).stepFadeOut), publishedFadeOut);
    EXPECT_TRUE(saveState(*sequencer) == before);

    // The same state goes in whole once memory does not run out.
    load(*sequencer, longer);
    EXPECT_EQ(internals(*sequencer).model().fields().rowSteps[90].activeRow.load(), 3);
    EXPECT_FLOAT_EQ(internals(*sequencer).model().fields().fadeOutNorm, 0.5f);
    EXPECT_TRUE(internals(*sequencer).stateLoaded());
}
} // namespace
