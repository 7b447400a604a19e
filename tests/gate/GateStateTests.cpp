#include "GateTestSupport.h"

#include "support/CachedStateCheck.h"
#include "support/JuceTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock stateOf(CorvaneSendProcessor& gate)
{
    juce::MemoryBlock state;
    gate.getStateInformation(state);
    return state;
}

void restore(CorvaneSendProcessor& gate, const juce::MemoryBlock& state)
{
    gate.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

juce::String savedHalf(std::uint64_t half) { return juce::String(static_cast<juce::int64>(half)); }

// A saved gate state as a project holds it; `edit` changes the attributes.
juce::MemoryBlock savedState(GateInstanceId id, const juce::String& name, GateInstanceId target, int row,
                             const std::function<void(juce::XmlElement&)>& edit = {})
{
    juce::XmlElement xml("Parameters");
    xml.setAttribute("sendName", name);
    xml.setAttribute("instanceIdLow", savedHalf(id.low));
    xml.setAttribute("instanceIdHigh", savedHalf(id.high));
    xml.setAttribute("linkMainIdLow", savedHalf(target.low));
    xml.setAttribute("linkMainIdHigh", savedHalf(target.high));
    xml.setAttribute("linkRow", row);
    if (edit)
        edit(xml);

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(xml, state);
    return state;
}

const GateInstanceId kSavedId { 0x1234567812345678ull, 0x8765432187654321ull };

struct GateState : GateTest
{
    GateInstanceId sequencer = sequencerId(1);

    GateState()
    {
        context.autoAssignNewSends = false;
        claimSequencer(0, sequencer);
    }

    std::unique_ptr<CorvaneSendProcessor> gateOnRow(int row, const juce::String& name = {})
    {
        auto gate = makeGate();
        tick(*gate);
        gate->gateLink().assignToRow(0, row);
        if (name.isNotEmpty())
            gate->gateLink().setGateName(name);
        return gate;
    }

    // A host duplicating a track: a new instance given the original's state.
    std::unique_ptr<CorvaneSendProcessor> copyOf(CorvaneSendProcessor& original)
    {
        auto copy = makeGate();
        restore(*copy, stateOf(original));
        return copy;
    }

    std::size_t restoredIds()
    {
        const std::lock_guard<std::mutex> lock(context.mutex);
        return context.restoredGateIds.size();
    }
};
} // namespace

TEST_F(GateState, SavesIdentityNameAndTargetAsSignedDecimalAttributes)
{
    auto gate = gateOnRow(2, "Bass");
    internals(*gate).adoptInstanceId({ 0x8000000000000001ull, 5 });

    const auto state = stateOf(*gate);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    const juce::StringArray expectedOrder { "sendName",      "instanceIdLow",  "instanceIdHigh",
                                            "linkMainIdLow", "linkMainIdHigh", "linkRow" };
    ASSERT_EQ(xml->getNumAttributes(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ(xml->getAttributeName(i), expectedOrder[i]);
    EXPECT_EQ(xml->getStringAttribute("sendName"), "Bass");
    EXPECT_EQ(xml->getStringAttribute("instanceIdLow"), "-9223372036854775807");
    EXPECT_EQ(xml->getStringAttribute("instanceIdHigh"), "5");
    EXPECT_EQ(xml->getStringAttribute("linkMainIdLow"), savedHalf(sequencer.low));
    EXPECT_EQ(xml->getStringAttribute("linkRow"), "2");

    // Attributes of a restored tree that the gate does not know are kept.
    auto other = makeGate();
    restore(*other, savedState(kSavedId, "Keys", {}, -1, [](auto& x) { x.setAttribute("futureSetting", "7"); }));
    const auto otherState = stateOf(*other);
    const auto resaved =
        juce::AudioProcessor::getXmlFromBinary(otherState.getData(), static_cast<int>(otherState.getSize()));
    EXPECT_EQ(resaved->getStringAttribute("futureSetting"), "7");
    EXPECT_EQ(resaved->getStringAttribute("sendName"), "Keys");
}

TEST_F(GateState, AFreshProcessAdoptsTheGateAndRelinksWhenItsSequencerAppears)
{
    auto original = gateOnRow(2, "Bass");
    const auto saved = stateOf(*original);

    TestLink otherProcess;
    checkProcessStamp(otherProcess.context);
    otherProcess.context.autoAssignNewSends = true;
    auto gate = makeGate(&otherProcess.context);
    restore(*gate, saved);

    EXPECT_EQ(internals(*gate).instanceId(), internals(*original).instanceId());
    EXPECT_EQ(readEntryId(otherProcess.block().gates[gate->gateLink().gateEntryIndex()]),
              internals(*original).instanceId());
    EXPECT_EQ(gate->gateLink().gateName(), "Bass");
    EXPECT_EQ(readSharedName(otherProcess.block().gates[gate->gateLink().gateEntryIndex()]), "Bass");
    EXPECT_EQ(internals(*gate).targetSequencerId(), sequencer);
    EXPECT_EQ(internals(*gate).targetRow(), 2);
    EXPECT_FALSE(gate->gateLink().isLinked());

    tick(*gate);
    EXPECT_EQ(gate->gateLink().gateName(), "Bass") << "a restored gate is not named again";
    EXPECT_FALSE(gate->gateLink().isLinked()) << "and not assigned automatically";

    claimSequencerIn(otherProcess.block(), 6, sequencer);
    tick(*gate);
    EXPECT_TRUE(gate->gateLink().isLinked());
    EXPECT_EQ(gate->gateLink().linkedSlot(), 6);
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
}

TEST_F(GateState, ADuplicatedTrackBecomesANewGateOnAFreeRowOfTheSameSequencer)
{
    auto original = gateOnRow(1, "Bass");
    const auto originalId = internals(*original).instanceId();
    auto copy = copyOf(*original);

    // It waits 2 s for the original to go.
    EXPECT_NE(internals(*copy).instanceId(), originalId);
    EXPECT_EQ(readEntryId(block.gates[copy->gateLink().gateEntryIndex()]), internals(*copy).instanceId());
    EXPECT_EQ(copy->gateLink().gateName(), "Track 1") << "the original is called Bass";
    EXPECT_EQ(copy->gateLink().linkedSlot(), 0);
    EXPECT_EQ(copy->gateLink().linkedRow(), 0);
    EXPECT_TRUE(internals(*copy).pendingAdoption());

    EXPECT_EQ(internals(*original).instanceId(), originalId);
    EXPECT_EQ(original->gateLink().gateName(), "Bass");
    EXPECT_EQ(entryRow(original->gateLink().gateEntryIndex()), 1);

    // The original stays past the 2 s: the copy stays the gate it became.
    tick(*copy);
    EXPECT_TRUE(internals(*copy).pendingAdoption());
    advanceClock(1900); // 1.9 s after the restore
    tick(*copy);
    EXPECT_TRUE(internals(*copy).pendingAdoption());
    advanceClock(100); // 2 s after the restore
    tick(*copy);
    EXPECT_FALSE(internals(*copy).pendingAdoption());
    original.reset();
    tick(*copy);
    EXPECT_NE(internals(*copy).instanceId(), originalId);
    EXPECT_EQ(copy->gateLink().linkedRow(), 0);
}

// A host that copies state into a new instance and then removes the old one.
TEST_F(GateState, ACopyWhoseOriginalGoesWithinTwoSecondsTakesItsPlace)
{
    auto original = gateOnRow(1, "Bass");
    const auto originalId = internals(*original).instanceId();
    auto copy = copyOf(*original);
    HostNoticeCounter host;
    copy->addListener(&host);

    original.reset();
    tick(*copy);
    EXPECT_EQ(internals(*copy).instanceId(), originalId);
    EXPECT_EQ(readEntryId(block.gates[copy->gateLink().gateEntryIndex()]), originalId);
    EXPECT_EQ(copy->gateLink().gateName(), "Bass");
    EXPECT_EQ(copy->gateLink().linkedRow(), 1);
    EXPECT_EQ(block.slots[0].rows[0].hasGate, 0) << "the row the copy held first is free again";
    EXPECT_EQ(host.notices, 1);
    copy->removeListener(&host);
}

// A state that arrives soon after creation replaces the gate's automatic
// assignment and, the first time, may free the gate from a row it holds;
// later it waits until the saved row is free.
TEST_F(GateState, SavedLinkTakesOverOnlyWithinTheFirstTenSeconds)
{
    struct Case
    {
        juce::int64 ageMs;
        bool autoAssigned;
        bool savedRowHeld;
        int rowAfterRestore;
    };
    const std::vector<Case> cases {
        { 3000, true, false, 1 },  // the automatic assignment gives way at once
        { 3000, true, true, -1 },  // ... and waits unlinked for the saved row
        { 3000, false, true, -1 }, // a first restore takes the gate off its row
        { 9900, true, true, -1 },  // the edges of the 10 s
        { 9900, false, true, -1 },  { 10000, true, true, 0 },
        { 10000, false, true, 0 },  { 15000, true, true, 0 }, // too late: stays until the saved row is free
        { 15000, false, false, 1 },                           // the saved row is free: moves at once
    };

    std::uint64_t nextId = 7000;
    for (const auto& c : cases)
    {
        std::unique_ptr<CorvaneSendProcessor> holder;
        if (c.savedRowHeld)
            holder = gateOnRow(1);

        context.autoAssignNewSends = c.autoAssigned;
        auto gate = makeGate();
        tick(*gate);
        if (! c.autoAssigned)
            gate->gateLink().assignToRow(0, 0);
        context.autoAssignNewSends = false;
        ASSERT_EQ(gate->gateLink().linkedRow(), 0);
        ASSERT_EQ(internals(*gate).autoAssignedRecently(), c.autoAssigned);

        advanceClock(c.ageMs);
        restore(*gate, savedState({ ++nextId, 3 }, "Keys", sequencer, 1)); // a first restore of its id
        EXPECT_EQ(gate->gateLink().linkedRow(), c.rowAfterRestore)
            << c.ageMs << " " << c.autoAssigned << " " << c.savedRowHeld;

        tick(*gate);
        EXPECT_EQ(gate->gateLink().linkedRow(), c.rowAfterRestore) << "still, a tick later";

        holder.reset();
        tick(*gate);
        EXPECT_EQ(gate->gateLink().linkedRow(), 1) << "on the saved row once it is free";
        EXPECT_EQ(gate->gateLink().gateName(), "Keys");
    }
}

// Only an instance's first restore may take a row over: a second state that
// comes within the 10 s waits for its saved row to be free.
TEST_F(GateState, ASecondRestoreWithinTheWindowTakesNoRowOver)
{
    auto holder = gateOnRow(1);
    auto gate = gateOnRow(0);
    advanceClock(3000);

    restore(*gate, savedState({ 8001, 3 }, "Keys", sequencer, 2));
    ASSERT_EQ(gate->gateLink().linkedRow(), 2) << "the first restore, to a free row";

    restore(*gate, savedState({ 8002, 3 }, "Keys", sequencer, 1));
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    EXPECT_TRUE(internals(*gate).pendingRelink());
    tick(*gate);
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    EXPECT_EQ(entryRow(holder->gateLink().gateEntryIndex()), 1);

    holder.reset();
    tick(*gate);
    EXPECT_EQ(gate->gateLink().linkedRow(), 1) << "on the saved row once it is free";
}

// A project closed and opened again in the same host process (or a deletion
// undone): the module has restored this id before and no live gate holds it.
TEST_F(GateState, AGateSeenBeforeIsAdoptedAgainButTakesNoRowOver)
{
    auto original = gateOnRow(1, "Bass");
    const auto saved = stateOf(*original);
    const auto id = internals(*original).instanceId();
    original.reset();

    auto opened = makeGate();
    restore(*opened, saved);
    ASSERT_EQ(internals(*opened).instanceId(), id);
    opened.reset(); // the project is closed

    auto reopened = makeGate();
    restore(*reopened, saved);
    EXPECT_EQ(internals(*reopened).instanceId(), id);
    EXPECT_EQ(readEntryId(block.gates[reopened->gateLink().gateEntryIndex()]), id);
    EXPECT_EQ(reopened->gateLink().gateName(), "Bass");
    EXPECT_EQ(reopened->gateLink().linkedSlot(), 0);
    EXPECT_EQ(reopened->gateLink().linkedRow(), 1);
    tick(*reopened);
    EXPECT_EQ(reopened->gateLink().gateName(), "Bass");
    reopened.reset();

    // Linked elsewhere with the saved row taken: it stays where it is until
    // the row is free, as a later restore does.
    auto holder = gateOnRow(1);
    auto again = gateOnRow(0);
    restore(*again, saved);
    EXPECT_EQ(internals(*again).instanceId(), id);
    EXPECT_EQ(again->gateLink().linkedRow(), 0);
    EXPECT_TRUE(internals(*again).pendingRelink());
    holder.reset();
    tick(*again);
    EXPECT_EQ(again->gateLink().linkedRow(), 1);
}

TEST_F(GateState, StatesWithoutAUsableIdentityChangeNothingButTheTree)
{
    auto gate = gateOnRow(0, "Keys");
    const auto id = internals(*gate).instanceId();

    const char garbage[] = "not a state at all";
    juce::MemoryBlock notXml(garbage, sizeof(garbage));
    juce::MemoryBlock otherTag;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Other"), otherTag);

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
    };
    const std::vector<Case> cases {
        { "no XML", notXml },
        { "another tag", otherTag },
        { "no high half",
          savedState(kSavedId, "Bass", sequencer, 1, [](auto& x) { x.removeAttribute("instanceIdHigh"); }) },
        { "zero high half", savedState({ kSavedId.low, 0 }, "Bass", sequencer, 1) },
    };
    for (const auto& c : cases)
    {
        restore(*gate, c.state);
        EXPECT_EQ(internals(*gate).instanceId(), id) << c.what;
        EXPECT_EQ(gate->gateLink().gateName(), "Keys") << c.what;
        EXPECT_EQ(gate->gateLink().linkedRow(), 0) << c.what;
        EXPECT_EQ(restoredIds(), 0u) << c.what;
    }
}

// A gate saved before it had a name or a row (right after it was added,
// before its first tick) keeps its id on reopen; it is named once, by the
// restore or by a first tick before it, and its host hears of every way its
// state now differs from the data it delivered, once, on the next tick.
TEST_F(GateState, AnIdIsKeptWhateverTheNameAndLinkAndTheHostHearsOfWhatDiffers)
{
    context.autoAssignNewSends = true;
    auto linked = gateOnRow(0, "Kick"); // holds row 0; rows 1 and 2 are free

    struct Case
    {
        const char* what;
        bool tickedFirst;
        juce::String name;
        int row;
        juce::String expectedName;
        int notices;
    };
    const Case cases[] {
        { "no name, no row", false, "", -1, "Track 1", 1 },
        { "no name, a row", false, "", 2, "Track 1", 1 },
        { "no name, after a first tick that named it and assigned it", true, "", -1, "Track 1", 1 },
        { "a name and a row: nothing differs", false, "Bass", 1, "Bass", 0 },
        { "a name and a row, after a first tick that assigned it elsewhere", true, "Bass", 2, "Bass", 0 },
    };
    std::uint64_t n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const GateInstanceId id { 0x7000 + ++n, 0x9000 + n };
        const auto file = savedState(id, c.name, c.row >= 0 ? sequencer : GateInstanceId {}, c.row);
        auto gate = makeGate();
        if (c.tickedFirst)
            tick(*gate);
        HostNoticeCounter host;
        gate->addListener(&host);

        restore(*gate, file);
        EXPECT_EQ(internals(*gate).instanceId(), id);
        EXPECT_EQ(readEntryId(block.gates[gate->gateLink().gateEntryIndex()]), id);
        EXPECT_EQ(gate->gateLink().gateName(), c.expectedName);
        EXPECT_EQ(host.notices, 0) << "not while the state loads";
        for (int i = 0; i < 3; ++i)
            tick(*gate);
        EXPECT_EQ(host.notices, c.notices);
        EXPECT_EQ(gate->gateLink().gateName(), c.expectedName) << "named once";
        EXPECT_EQ(gate->gateLink().linkedRow(), c.row);

        const auto saved = stateOf(*gate);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("instanceIdLow"), savedHalf(id.low));
        EXPECT_EQ(xml->getStringAttribute("instanceIdHigh"), savedHalf(id.high));
        EXPECT_EQ(xml->getStringAttribute("sendName"), c.expectedName);
        EXPECT_EQ(xml->getIntAttribute("linkRow"), c.row);
        gate->removeListener(&host);
    }
}

TEST_F(GateState, ASavedStateWithoutTargetUndoesARecentAutomaticAssignment)
{
    context.autoAssignNewSends = true;
    for (const auto& state : { savedState({ 1, 2 }, "Pad", sequencer, -1), savedState({ 3, 4 }, "Pad", {}, 2) })
    {
        auto gate = makeGate();
        tick(*gate);
        ASSERT_TRUE(gate->gateLink().isLinked());

        restore(*gate, state);
        EXPECT_FALSE(gate->gateLink().isLinked());
        EXPECT_EQ(internals(*gate).targetRow(), -1);
        EXPECT_EQ(gate->gateLink().gateName(), "Pad");
        tick(*gate);
        EXPECT_FALSE(gate->gateLink().isLinked()) << "and it does not assign itself again";
    }
}

// Hosts save and restore on threads of their own; the work happens on the
// message thread.
// An id is read back only in the form it is saved in: any other text is no
// id (never some other gate's), and save, load, save gives the same bytes.
TEST_F(GateState, IdsAreReadOnlyInTheFormTheyAreSavedIn)
{
    using Form = juce::String (*)(const juce::String&);
    const struct
    {
        const char* name;
        Form form;
        bool isId;
    } cases[] {
        { "as saved", [](const juce::String& v) { return v; }, true },
        { "trailing text", [](const juce::String& v) { return v + "#"; }, false },
        { "plus sign", [](const juce::String& v) { return "+" + v; }, false },
        { "leading zero", [](const juce::String& v) { return "0" + v; }, false },
        { "leading space", [](const juce::String& v) { return " " + v; }, false },
        { "decimal point", [](const juce::String& v) { return v + ".0"; }, false },
        { "beyond 64 bits", [](const juce::String& v) { return v + "0000000000"; }, false },
        { "empty", [](const juce::String&) { return juce::String(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto state = savedState(kSavedId, "Keys", sequencer, 1, [&](juce::XmlElement& xml) {
            xml.setAttribute("instanceIdLow", c.form(savedHalf(kSavedId.low)));
            xml.setAttribute("linkMainIdHigh", c.form(savedHalf(sequencer.high)));
        });

        auto first = makeGate();
        restore(*first, state);
        tick(*first);
        EXPECT_EQ(internals(*first).instanceId() == kSavedId, c.isId);
        EXPECT_EQ(first->gateLink().linkedRow() == 1, c.isId) << "a target with a damaged id is no target";
        const auto saved = stateOf(*first);
        first.reset();

        auto second = makeGate();
        restore(*second, saved);
        tick(*second);
        EXPECT_EQ(stateOf(*second), saved);
    }
}

TEST_F(GateState, AHostSaveIsWholeWhileTheMessageThreadIsBlockedOrBusy)
{
    auto gate = gateOnRow(2, "Bass");
    const auto expected = stateOf(*gate);

    for (const int busyMillis : { 0, 150 })
        for (const auto& save : saveWhileTheMessageThreadIsBusy(*gate, 6, busyMillis))
            EXPECT_EQ(save, expected) << busyMillis;
}

TEST_F(GateState, HostThreadsAreServedThroughTheMessageThread)
{
    auto gate = gateOnRow(2, "Bass");

    juce::MemoryBlock fromHost;
    std::atomic<bool> done { false };
    std::thread saver([&] {
        gate->getStateInformation(fromHost);
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 5000);
    saver.join();
    EXPECT_EQ(fromHost, stateOf(*gate));

    auto restored = makeGate();
    const auto state = savedState(kSavedId, "Keys", sequencer, 1);
    std::thread loader([&] { restored->setStateInformation(state.getData(), static_cast<int>(state.getSize())); });
    loader.join();
    EXPECT_NE(internals(*restored).instanceId(), kSavedId) << "not applied on the host's thread";
    EXPECT_EQ(stateOf(*restored), state) << "a pending state is the instance's state";

    pumpUntil([&] { return internals(*restored).instanceId() == kSavedId; }, 2000);
    EXPECT_EQ(internals(*restored).instanceId(), kSavedId);
    EXPECT_EQ(restored->gateLink().linkedRow(), 1);
}

// The cached state is renewed only after a change; whatever changed, a host
// that saves while the message thread is busy gets it once the timer has run.
TEST_F(GateState, TheCachedStateHoldsEveryKindOfChangeOnceTheTimerHasRun)
{
    auto gate = gateOnRow(0, "Kick");
    askForStateOnceFromHostThread(*gate);
    claimSequencer(1, sequencerId(2));

    int entry = -1;
    for (int j = 0; j < kNumGateEntries && entry < 0; ++j)
        if (linkLoad(block.gates[j].instanceIdLow) == internals(*gate).instanceId().low)
            entry = j;
    ASSERT_GE(entry, 0);

    const auto withoutIdentity = [](juce::XmlElement& xml) {
        xml.removeAttribute("instanceIdLow");
        xml.setAttribute("note", "kept in the tree");
    };
    const StateChanges changes {
        { "renamed in its editor", [&] { gate->gateLink().setGateName("Snare"); } },
        { "renamed by its sequencer", [&] { writeSharedName(block.gates[entry], "Hat"); } },
        { "moved to another row", [&] { assignGate(context, entry, 0, 2); } },
        { "taken by another sequencer", [&] { assignGate(context, entry, 1, 0); } },
        { "released by that sequencer", [&] { unassignGate(context, entry); } },
        { "a loaded tree without an identity",
          [&] { restore(*gate, savedState({}, "Hat", {}, -1, withoutIdentity)); } },
        { "a loaded identity", [&] { restore(*gate, savedState(kSavedId, "Restored", sequencer, 1)); } },
    };

    expectTheCacheToFollowEveryChange(
        *gate, changes, [&] { internals(*gate).tickWithCacheDue(); },
        [&] { return internals(*gate).cachedStateAge(); });
}
