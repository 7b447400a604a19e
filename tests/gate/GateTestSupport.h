#pragma once

// Gates on a shared block of their own. The fixture plays the sequencer's
// part itself, writing slots and entries as a sequencer would; the gates'
// timers are stopped so each test ticks them when it wants.

#include "gate/CorvaneSendProcessor.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/LinkNames.h"
#include "shared/link/LinkServices.h"
#include "support/CorvaneSendProcessorTestAccess.h"
#include "support/JuceTestSupport.h"
#include "support/TestBlock.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

// Counts the host notices that non-parameter state changed.
struct HostNoticeCounter : juce::AudioProcessorListener
{
    int notices = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
};

struct GateTest : testing::Test
{
    TestLink link;
    SharedLinkBlock& block = link.block();
    LinkContext& context = link.context;
    // Another instance on the block for the test's whole length: the block the
    // test sets up stays the one its gates use.
    SharedBlockUser otherInstance { context };
    // The gates' wall clock: it stands still until a test moves it on.
    std::int64_t clockMillis = systemClockMillis();

    GateTest()
    {
        context.wallClockMillis = [this] { return clockMillis; };
        // What the first processor of a module does; done first here so
        // the slots the test writes are not reset under it.
        checkProcessStamp(context);
        context.autoAssignNewSends = true;
        context.muteWhenUnassigned = true;
    }

    std::unique_ptr<CorvaneSendProcessor> makeGate(LinkContext* other = nullptr,
                                                   CorvaneSendProcessor::EditorFactory editorFactory = nullptr)
    {
        auto gate = std::make_unique<CorvaneSendProcessor>(other != nullptr ? *other : context, editorFactory);
        gate->stopTimer();
        gate->enableAllBuses();
        return gate;
    }

    static void tick(CorvaneSendProcessor& gate) { internals(gate).timerCallback(); }
    void advanceClock(std::int64_t millis) { clockMillis += millis; }

    // ---- the sequencer's side ----------------------------------------------

    static GateInstanceId sequencerId(int n) { return { 0x5e90000000000000ull + n, 0xabcdull + n }; }

    // Claims a slot as a new sequencer does and makes it the preferred target.
    static void claimSequencerIn(SharedLinkBlock& target, int slot, GateInstanceId id, int rowCapacity = 3)
    {
        auto& record = target.slots[slot];
        linkStore(record.sequencerIdLow, id.low);
        linkStore(record.sequencerIdHigh, id.high);
        linkStore(record.rowCapacity, rowCapacity);
        linkFetchAdd(record.epoch, 1);
        linkStore(record.inUse, 1);
        linkStore(target.preferredTargetSlot, slot);
    }

    void claimSequencer(int slot, GateInstanceId id, int rowCapacity = 3)
    {
        claimSequencerIn(block, slot, id, rowCapacity);
    }

    // A deleted sequencer gives its slot back; its gates find out themselves.
    void removeSequencer(int slot) { initSequencerSlot(block.slots[slot]); }

    // "Release tracks".
    void releaseTracks(int slot)
    {
        for (const auto& gate : listAssignedGates(context))
            if (gate.slotIndex == slot)
                unassignGate(context, gate.gateIndex);
    }

    int entrySlot(int gateIndex) const { return block.gates[gateIndex].slotIndex; }
    int entryRow(int gateIndex) const { return block.gates[gateIndex].rowIndex; }
    juce::String entryName(int gateIndex) { return readSharedName(block.gates[gateIndex]); }

    // Fixed row values of the slot's steps (0 silence, 1..64 row index + 1).
    void setStepRows(int slot, const std::function<int(int step)>& rowOfStep)
    {
        auto& record = block.slots[slot];
        StepValuesBlock values;
        copyFromShared(&values, &record.stepValues, sizeof(values));
        for (int i = 0; i < kMaxSteps; ++i)
            values.rowValue[i] = rowOfStep(i);
        ++values.changeCount;
        ScopedSequenceWrite write(record.valuesCounter);
        copyToShared(&record.stepValues, &values, sizeof(values));
    }
};

inline juce::String repeatedText(const juce::String& text, int times)
{
    juce::String result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
