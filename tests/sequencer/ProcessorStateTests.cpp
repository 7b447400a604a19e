/*
 * Tests that a sequencer's saved state survives a host's save and reload. A "Parameters" root
 * holds the parameter children plus "Sequencer" and "SendAssignments" trees. Other tests check
 * that a copy loaded beside its live original gets a fresh identity, that broken or hostile blobs
 * are rejected or clamped, and that a host thread still gets a whole, current state while the
 * message thread is blocked or busy. The helpers convert between XML and the binary blocks a host
 * exchanges, so a test can edit a saved tree before loading it. Each test runs on the shared block
 * that the ProcessorTest fixture resets.
 */
#include "ProcessorTestSupport.h"
#include "support/SequencerModelTestAccess.h"

#include "support/CachedStateCheck.h"
#include "support/SequencerChangeProbe.h"

#include <functional>
#include <thread>

namespace
{
using State = ProcessorTest;

// Wraps the tree in JUCE's binary state format, the form getStateInformation hands a host, so a
// tree built or edited by hand can go back through setStateInformation.
juce::MemoryBlock binaryOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary(xml, data);
    return data;
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& state)
{
    // Yields null when the bytes are not JUCE binary XML, which is why callers assert on the
    // result before using it.
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}

void load(CorvaneMainProcessor& p, const juce::MemoryBlock& state)
{
    // Hands the bytes to the processor exactly as a host restoring a project would.
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

TEST_F(State, ASavedSequencerComesBackWhole)
{
    TestPlayHead playHead;
    auto original = makePlayingProcessor(playHead);
    // The gate is assigned to slot 0, row 1 before the save, so the saved SendAssignments has an
    // entry to restore later.
    const int gate = addGate("Kick", 91, 92);
    ASSERT_TRUE(assignGate(context, gate, 0, 1));

    original->setSequencerName("Drums");
    original->setSequencerColour(0xff6b1a1au);
    setParameter(*original, "numSteps", 12.0f);
    setParameter(*original, "stepFadeOut", 0.25f);
    setParameter(*original, "autoRandomizeGate", 1.0f);
    original->setStepRow(3, 2, "Set");
    original->getPatternEdits().toggleStepLock(3, "Lock");
    internals(*original).model().setBypassAllSends(true);
    // Written straight into the model's fields, bypassing any setter, so the save must read the
    // field itself.
    internals(internals(*original).model()).fields().repeatProbabilities[4] = 0.3f;
    const auto id = internals(*original).sequencerId();
    const auto state = saveState(*original);

    const auto xml = xmlOf(state);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    // The parameter children come first, so the two trees the processor adds sit at indexes 29 and
    // 30, giving 31 children.
    EXPECT_EQ(xml->getNumChildElements(), 29 + 2);
    EXPECT_EQ(xml->getChildElement(29)->getTagName(), "Sequencer");
    EXPECT_EQ(xml->getChildElement(30)->getTagName(), "SendAssignments");

    original.reset();
    unassignGate(context, gate); // as after a project reload: the gate waits to be restored

    // Built only after the original is gone, so the saved identity is no longer held by a live
    // processor and can be taken back.
    auto restored = makePlayingProcessor(playHead);
    HostNotices notices;
    restored->addListener(&notices);
    int editsDuringLoad = 0;
    {
        // Each pattern change the load reports triggers a further edit, to show that edits made
        // while the state goes in still raise no host notice.
        SequencerChangeProbe probe(*restored,
                                   [&](auto what) { // an edit while the state goes in tells the host nothing either
                                       if (what != SequencerChangeProbe::Change::pattern)
                                           return;
                                       ++editsDuringLoad;
                                       restored->setStepRow(0, 0, "Set");
                                   });
        load(*restored, state);
    }
    // Proves the probe really fired; otherwise the zero notice count below would prove nothing.
    EXPECT_GT(editsDuringLoad, 0);
    EXPECT_EQ(notices.stateChanges, 0) << "a load is no user's change";
    restored->removeListener(&notices);

    // Both halves of the saved identity come back, and the low half is also published in the
    // shared slot.
    EXPECT_EQ(internals(*restored).sequencerId().low, id.low);
    EXPECT_EQ(internals(*restored).sequencerId().high, id.high);
    EXPECT_EQ(linkLoad(slotOf(*restored).sequencerIdLow), id.low);
    EXPECT_EQ(restored->getSequencerName(), "Drums");
    // The name is published to the shared slot as well as kept in the processor.
    EXPECT_EQ(readSharedName(slotOf(*restored)), "Drums");
    EXPECT_EQ(restored->getSequencerColour(), 0xff6b1a1au);
    EXPECT_EQ(parameterValue(*restored, "numSteps"), 12.0f);
    // The lane length follows the restored numSteps parameter: 12 saved gives 12 lanes entries.
    EXPECT_EQ(internals(*restored).model().fields().rowLane.size(), 12u);
    EXPECT_FLOAT_EQ(internals(*restored).model().fields().fadeOutNorm, 0.25f);
    EXPECT_TRUE(internals(*restored).model().fields().autoRandomizeGate);
    EXPECT_EQ(internals(*restored).model().fields().rowSteps[3].activeRow.load(), 2);
    EXPECT_TRUE(internals(*restored).model().fields().cellLocks[3]);
    EXPECT_TRUE(internals(*restored).model().fields().bypassAllSends);
    EXPECT_FLOAT_EQ(internals(*restored).model().fields().repeatProbabilities[4], 0.7f);
    EXPECT_TRUE(internals(*restored).stateLoaded());
    // The saved lanes had auto-randomise on, yet loading must not queue a re-randomisation that
    // would overwrite them.
    EXPECT_FALSE(internals(*restored).pendingAutoRandomizeGates()) << "the loaded lanes stay as saved";

    // The gate's assignment is restored asynchronously, so the test pumps messages for up to 2000
    // ms until the gate is back in slot 0 and then checks its row.
    ASSERT_TRUE(pumpUntil([&] { return gateSlot(gate) == 0; }, 2000));
    EXPECT_EQ(gateRow(gate), 1);

    // Saving again gives one child of each kind.
    const auto again = xmlOf(saveState(*restored));
    // Counts the two tree kinds so a save after a load cannot append duplicates next to the ones
    // the load brought in.
    int sequencers = 0, sends = 0;
    for (auto* child : again->getChildIterator())
    {
        sequencers += child->hasTagName("Sequencer") ? 1 : 0;
        sends += child->hasTagName("SendAssignments") ? 1 : 0;
    }
    EXPECT_EQ(sequencers, 1);
    EXPECT_EQ(sends, 1);
}

TEST_F(State, ACopyBesideItsLiveOriginalGetsItsOwnIdentity)
{
    auto original = std::make_unique<CorvaneMainProcessor>();
    original->setSequencerName("Drums");
    const auto state = saveState(*original);

    auto copy = std::make_unique<CorvaneMainProcessor>();
    // Read before the load so the check below shows that the load kept this fresh identity instead
    // of adopting the saved one.
    const auto freshId = internals(*copy).sequencerId();
    load(*copy, state);

    EXPECT_EQ(internals(*copy).sequencerId().low, freshId.low);
    // The original is still alive, so the copy takes a suffixed name and a different colour, and
    // publishes both to its slot.
    EXPECT_EQ(copy->getSequencerName(), "Drums 2");
    EXPECT_EQ(readSharedName(slotOf(*copy)), "Drums 2");
    EXPECT_NE(copy->getSequencerColour(), original->getSequencerColour());
    EXPECT_EQ(linkLoad(slotOf(*copy).colour), copy->getSequencerColour());
}

// What saved projects hold: the top level of a state saved by this version
// (its "Sequencer" tree, pinned on its own, and its parameters left out).
// Loaded, it gives the sequencer back its name, colour, identity, bypass and
// gates; saved again, it is written under the same names.
TEST_F(State, AStateSavedByThisVersionKeepsItsNameColourIdentityAndGates)
{
    const char* const saved = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters bypassAllSends="1" sequencerName="Drums &amp; Bass" sequencerIdLow="-9223372036854775803"
            sequencerIdHigh="81985529216486895" sequencerBgColor="-12944427">
  <SendAssignments sequencerIndex="0" count="1">
    <Assignment sendName="Kick" rowIndex="2" instanceIdLow="1311768467294899695"
                instanceIdHigh="-81986143110479071"/>
  </SendAssignments>
</Parameters>)";
    // This state has no parameter children, so the load must work from the root attributes and the
    // SendAssignments tree alone.
    const auto xml = juce::parseXML(juce::String(saved));
    ASSERT_NE(xml, nullptr);
    // The gate is given the identity the load must match against the saved Assignment; once
    // matched, it should be placed in slot 0 at row 2.
    const int gate = addGate("Kick", 0x1234567890abcdefull, 0xfedcba0987654321ull);

    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    load(*p, binaryOf(*xml));

    // The name is read with its XML entity decoded back to a plain ampersand.
    EXPECT_EQ(p->getSequencerName(), "Drums & Bass");
    EXPECT_EQ(p->getSequencerColour(), 0xff3a7bd5u);
    EXPECT_EQ(internals(*p).sequencerId().low, 0x8000000000000005ull);
    EXPECT_EQ(internals(*p).sequencerId().high, 0x0123456789abcdefull);
    EXPECT_TRUE(internals(*p).model().fields().bypassAllSends);
    ASSERT_TRUE(pumpUntil([&] { return gateSlot(gate) == 0; }, 2000));
    EXPECT_EQ(gateRow(gate), 2);

    const auto again = xmlOf(saveState(*p));
    ASSERT_NE(again, nullptr);
    // Compared as attribute text, so a second save must write the identity and colour in the same
    // textual form it read.
    for (const char* key :
         { "bypassAllSends", "sequencerName", "sequencerIdLow", "sequencerIdHigh", "sequencerBgColor" })
        EXPECT_EQ(again->getStringAttribute(key), xml->getStringAttribute(key)) << key;
    const auto* sends = again->getChildByName("SendAssignments");
    ASSERT_NE(sends, nullptr);
    EXPECT_EQ(sends->getStringAttribute("sequencerIndex"), "0");
    EXPECT_EQ(sends->getStringAttribute("count"), "1");
    const auto* assignment = sends->getChildByName("Assignment");
    ASSERT_NE(assignment, nullptr);
    const auto* savedAssignment = xml->getChildByName("SendAssignments")->getChildByName("Assignment");
    for (const char* key : { "sendName", "rowIndex", "instanceIdLow", "instanceIdHigh" })
        EXPECT_EQ(assignment->getStringAttribute(key), savedAssignment->getStringAttribute(key)) << key;
}

TEST_F(State, BrokenBlobsChangeNothing)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->setSequencerName("Keep");
    p->setStepRow(1, 3, "Set");
    const auto good = saveState(*p);

    // A tree with the wrong root tag must be refused even though it carries a "Sequencer" child.
    juce::XmlElement wrongTag("Settings");
    wrongTag.createNewChildElement("Sequencer")->setAttribute("numSteps", 4);

    std::vector<juce::MemoryBlock> blobs;
    // Six blobs follow: plain text, half of a good state, its first nine bytes, the wrong-tag
    // tree, an empty block, and a good state with invalid UTF-8.
    blobs.emplace_back("garbage", 7);
    blobs.emplace_back(good.getData(), good.getSize() / 2);
    blobs.emplace_back(good.getData(), 9);
    blobs.push_back(binaryOf(wrongTag));
    blobs.emplace_back();
    auto notUtf8 = good; // JUCE's own reader would read past the end of this text
    // 0xc3 is a UTF-8 lead byte, and '(' is not a continuation byte, so the text at this point is
    // invalid.
    static_cast<char*>(notUtf8.getData())[20] = static_cast<char>(0xc3);
    static_cast<char*>(notUtf8.getData())[21] = '(';
    blobs.push_back(notUtf8);

    HostNotices notices;
    p->addListener(&notices);
    for (const auto& blob : blobs)
    {
        load(*p, blob);
        // Each blob is also loaded from a second thread, as a host may call setStateInformation
        // off the message thread.
        std::thread host([&] { load(*p, blob); });
        host.join();
    }
    // Lets any asynchronous work a load might have queued run before the checks.
    pumpMessages(100);
    p->removeListener(&notices);

    EXPECT_EQ(notices.stateChanges, 0);
    EXPECT_FALSE(internals(*p).stateLoaded());
    EXPECT_EQ(p->getSequencerName(), "Keep");
    EXPECT_EQ(internals(*p).model().fields().rowSteps[1].activeRow.load(), 3);
    // The lane keeps the 16 steps p had before any of the loads.
    EXPECT_EQ(internals(*p).model().fields().rowLane.size(), 16u);
}

TEST_F(State, HostileValuesAreClamped)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto xml = xmlOf(saveState(*p));
    ASSERT_NE(xml, nullptr);

    // Each named parameter gets a value outside its range or not a number at all; the checks below
    // expect every one to come back within range.
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
    {
        const auto id = param->getStringAttribute("id");
        if (id == "numSteps")
            param->setAttribute("value", "nan");
        else if (id == "numGateSteps")
            param->setAttribute("value", "-40");
        else if (id == "numVolumeSteps")
            param->setAttribute("value", "1e30");
        else if (id == "linkNumSteps")
            param->setAttribute("value", "0");
        else if (id == "gateRangeMin")
            param->setAttribute("value", "nan");
        else if (id == "rowSeed")
            param->setAttribute("value", "-7");
    }

    auto* sequencer = xml->getChildByName("Sequencer");
    sequencer->setAttribute("numSteps", "-3");
    sequencer->setAttribute("releaseSteps", "nan");
    // An identity too large for 64 bits, a colour that is not a number, and a 300-character name.
    xml->setAttribute("sequencerIdLow", "99999999999999999999999");
    xml->setAttribute("sequencerBgColor", "nonsense");
    xml->setAttribute("sequencerName", juce::String::repeatedString("x", 300));

    auto* sends = xml->getChildByName("SendAssignments");
    auto* assignment = sends->createNewChildElement("Assignment");
    assignment->setAttribute("sendName", "Kick");
    assignment->setAttribute("rowIndex", "4294967297"); // row 1 if cut to 32 bits
    // The Assignment's out-of-range row must leave nothing queued for later assignment.
    assignment->setAttribute("instanceIdLow", "1");

    load(*p, binaryOf(*xml));
    pumpMessages(50);

    // NaN for numSteps gives 16 entries, -40 gate steps gives 1, and 1e30 volume steps gives 32.
    EXPECT_EQ(internals(*p).model().fields().rowLane.size(), 16u);
    EXPECT_EQ(internals(*p).model().fields().gateLane.size(), 1u);
    EXPECT_EQ(internals(*p).model().fields().volumeLane.size(), 32u);
    EXPECT_EQ(internals(*p).model().fields().numSteps.load(), 16);
    EXPECT_EQ(internals(*p).model().fields().gateRangeMin.load(), 0.0f);
    EXPECT_GE(internals(*p).model().fields().releaseSteps.load(), 0.0f);
    EXPECT_LE(p->getSequencerName().getNumBytesAsUTF8(), 63u);
    EXPECT_TRUE(internals(*p).pendingSendAssignments().isEmpty());
    // render feeds 0.25 on both channels, so a zero magnitude shows the processor cleared the
    // block rather than passing audio through.
    EXPECT_EQ(render(*p), 0.0f);

    // The parameters hold usable values, and so does the next save: a NaN
    // there would reach JUCE's number-to-text conversion.
    EXPECT_EQ(parameterValue(*p, "numSteps"), 16.0f);
    EXPECT_EQ(parameterValue(*p, "numVolumeSteps"), 32.0f);
    EXPECT_EQ(parameterValue(*p, "gateRangeMin"), 0.0f);
    const auto saved = xmlOf(saveState(*p));
    ASSERT_NE(saved, nullptr);
    // Every saved value must be finite and inside its parameter's range.
    for (auto* param : saved->getChildWithTagNameIterator("PARAM"))
    {
        const auto* parameter = p->getParameterTree().getParameter(param->getStringAttribute("id"));
        ASSERT_NE(parameter, nullptr);
        const auto value = param->getDoubleAttribute("value");
        EXPECT_TRUE(std::isfinite(value)) << param->getStringAttribute("id");
        EXPECT_GE(value, parameter->getNormalisableRange().start);
        EXPECT_LE(value, parameter->getNormalisableRange().end);
    }
}

TEST_F(State, AHostThreadGetsAStateWhileTheMessageThreadIsBlocked)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->setSequencerName("Blocked");

    // Times a save made on a separate thread while this thread, the message thread, is stuck in
    // join and so cannot help answer.
    auto askFromHostThread = [&](juce::MemoryBlock& out) {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::thread host([&] { p->getStateInformation(out); });
        host.join(); // the message thread does not run meanwhile
        return juce::Time::getMillisecondCounterHiRes() - start;
    };

    juce::MemoryBlock first;
    // With no cache yet, the save can only wait out the long timeout and then build the state on
    // the host's thread.
    const auto withoutCache = askFromHostThread(first);
    std::printf("[ figures ] state without a cache: %.0f ms\n", withoutCache);
    auto xml = xmlOf(first);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("sequencerName"), "Blocked");

    // Once the message thread has answered, a cache exists and serves the next timeout.
    pumpMessages(50);
    juce::MemoryBlock answered;
    // Atomic because this thread polls the flag while the host thread sets it.
    std::atomic<bool> hasAnswered { false };
    std::thread host([&] {
        p->getStateInformation(answered);
        hasAnswered = true; // the block itself is the host thread's until it is joined
    });
    // The message thread keeps running, so it can answer the host thread's request within the 2000
    // ms limit.
    const bool answeredInTime = pumpUntil([&] { return hasAnswered.load(); }, 2000);
    host.join();
    ASSERT_TRUE(answeredInTime);
    ASSERT_GT(answered.getSize(), 0u);

    juce::MemoryBlock cached;
    const auto withCache = askFromHostThread(cached);
    std::printf("[ figures ] state with a cache: %.0f ms\n", withCache);
    // Served after the short wait a host thread gets with a cache, not after
    // the long one without (the two paths give the same bytes).
    EXPECT_LT(withCache, StateSaveOnMessageThread::kWaitWithoutCacheMillis);
    // The cached answer must be identical, byte for byte, to the one the message thread gave.
    EXPECT_EQ(cached, answered);

    // A delivered state that waits for the message thread goes back as it came.
    juce::MemoryBlock pending;
    // A state delivered from a host thread that the message thread has not yet applied must come
    // back unchanged from the next save.
    std::thread deliverAndSave([&] {
        load(*p, first);
        p->getStateInformation(pending);
    });
    deliverAndSave.join();
    EXPECT_EQ(pending, first);
    // Lets the pending load finish on the message thread before teardown.
    pumpMessages(50);
}
// The cache a blocked message thread leaves a host thread with must not be
// older than the last change: a parameter a host set on its own thread, or an
// edit made on the message thread before it became busy.
TEST_F(State, AHostSaveWhileTheMessageThreadIsBlockedHoldsTheLastChange)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    auto saveOnHostThread = [&] {
        juce::MemoryBlock out;
        std::thread([&] { p->getStateInformation(out); }).join(); // the message thread does not run meanwhile
        return xmlOf(out);
    };
    // Returns -1 when the parameter is missing, so an absent entry fails the comparison with 5
    // rather than passing.
    auto savedParameter = [](const juce::XmlElement& xml, const char* id) {
        for (auto* child : xml.getChildWithTagNameIterator("PARAM"))
            if (child->getStringAttribute("id") == id)
                return child->getDoubleAttribute("value");
        return -1.0;
    };

    // A save on the message thread builds the cache that the later host-thread save could fall
    // back on.
    saveState(*p); // on the message thread: the cache
    // Set on another thread after the cache was built, so a stale cache would still hold the old
    // grid resolution.
    std::thread([&] { setParameter(*p, "gridResolution", 5.0f); }).join();
    auto xml = saveOnHostThread();
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(savedParameter(*xml, "gridResolution"), 5.0);

    saveState(*p);
    const auto& edited = internals(*p).model().fields().rowSteps[3].activeRow;
    // The edit must change the value, or a stale cache could match it by chance.
    const int before = edited.load();
    p->setStepRow(3, 2, "Set");
    ASSERT_NE(edited.load(), before);
    xml = saveOnHostThread();
    ASSERT_NE(xml, nullptr);
    const auto* sequencer = xml->getChildByName("Sequencer");
    // Finds the saved step whose index attribute is 3.
    const auto* step = sequencer != nullptr ? sequencer->getChildByAttribute("index", "3") : nullptr;
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->getIntAttribute("activeRow"), edited.load());
    pumpMessages(50);
}

TEST_F(State, AHostSaveIsWholeWhileTheMessageThreadIsBlockedOrBusy)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->setSequencerName("Busy");
    p->setStepRow(2, 3, "Set");

    // Blocked: the first save waits for the message thread, then is built on
    // the host's thread; busy: each answer comes late or from the cache.
    // Blocked, every save takes the same path and waits as long: two show it.
    for (const int busyMillis : { 0, 150 })
    {
        SCOPED_TRACE(busyMillis);
        // Two saves when blocked and six when the message thread is busy for 150 ms per stretch;
        // each must still be a whole state.
        for (const auto& save : saveWhileTheMessageThreadIsBusy(*p, busyMillis == 0 ? 2 : 6, busyMillis))
        {
            const auto xml = xmlOf(save);
            ASSERT_NE(xml, nullptr);
            EXPECT_EQ(xml->getStringAttribute("sequencerName"), "Busy");
            ASSERT_NE(xml->getChildByName("Sequencer"), nullptr);
        }
    }
}
} // namespace

// The cached state is renewed only after a change; whatever changed, and on
// whatever thread, a host that saves while the message thread is busy gets
// it once the timer has run.
TEST_F(State, TheCachedStateHoldsEveryKindOfChangeOnceTheTimerHasRun)
{
    // Saved from a processor that is destroyed before p is made, so the later load of this state
    // does not compete with a live original for its identity.
    juce::MemoryBlock otherState;
    {
        CorvaneMainProcessor other;
        other.setSequencerName("Other");
        other.setStepRow(5, 3, "Set");
        otherState = saveState(other);
    }

    auto p = std::make_unique<CorvaneMainProcessor>();
    p->enableAllBuses();
    const int own = p->getSlotIndex();
    int gate = -1; // added only when assigned, or the timer's claim would take it
    askForStateOnceFromHostThread(*p);

    const auto onHostThread = [](const std::function<void()>& work) { std::thread(work).join(); };
    // Each entry names one change and makes it. The list covers parameters from either thread,
    // edits with and without host notice, identity, gate moves and a load.
    const StateChanges changes {
        { "a parameter before prepareToPlay", [&] { onHostThread([&] { setParameter(*p, "stepFadeOut", 0.25f); }); } },
        { "a parameter from a host thread",
          [&] {
              p->prepareToPlay(kSampleRate, kBlockSize);
              pumpMessages(10);
              onHostThread([&] { setParameter(*p, "gateRangeMax", 0.5f); });
          } },
        { "a parameter on the message thread", [&] { setParameter(*p, "autoRandomizeGate", 1.0f); } },
        { "an edit without a host notice", [&] { p->setStepRow(3, 2, {}); } },
        { "an edit", [&] { p->getPatternEdits().toggleStepLock(3, "Lock"); } },
        { "a randomised pattern", [&] { p->randomizePattern(); } },
        { "the name", [&] { p->setSequencerName("Drums"); } },
        { "the colour", [&] { p->setSequencerColour(0xff6b1a1au); } },
        { "bypass", [&] { p->getPatternEdits().setBypassAllSends(true); } },
        { "a gate assigned by another module",
          [&] {
              gate = addGate("Kick", 91, 92);
              assignGate(context, gate, own, 1);
          } },
        { "the gate renamed by its own module", [&] { writeSharedName(block().gates[gate], "Snare"); } },
        { "the gate moved to another row", [&] { assignGate(context, gate, own, 0); } },
        { "an automatic re-randomisation, which tells the host nothing",
          [&] {
              p->getGateRoster().pollAssignedRows();
              internals(*p).applyPendingAutoRandomize();
          } },
        { "the gate released", [&] { p->getGateRoster().releaseAllTracks(); } },
        { "a loaded state", [&] { load(*p, otherState); } },
    };

    // After each change, the helper runs the timer tick that renews a due cache and reads the
    // cache's age to check that the change reached it.
    expectTheCacheToFollowEveryChange(
        *p, changes, [&] { internals(*p).tickWithCacheDue(); }, [&] { return internals(*p).cachedStateAge(); });
}
