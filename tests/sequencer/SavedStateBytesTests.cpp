// The saved format, byte for byte: a few representative states, each loaded
// into a new sequencer and saved again, give exactly the bytes kept in
// tests/sequencer/saved-states/, and those bytes load and save to themselves.
// The files were written by the sequencer as it stood when they were made;
// a change that writes a key, a value or an order differently shows here.
//
// CORVANE_RECORD_SAVED_STATES=1 in the environment writes the files afresh
// instead of comparing (only for a deliberate change of the format).

#include "ProcessorTestSupport.h"

#include <cstdlib>

namespace
{

// A sequencer's state as a host would hand it over: parameters, identity,
// name and colour, seeds. Everything else takes its default.
const char* const kDefaultState = R"(<Parameters sequencerName="Sequencer" sequencerIdLow="1001" sequencerIdHigh="2002"
            sequencerBgColor="-12944427">
  <PARAM id="rowSeed" value="1234"/>
  <PARAM id="gateSeed" value="5678"/>
  <PARAM id="volumeSeed" value="9012"/>
</Parameters>)";

// Every parameter away from its default (the counts unlinked, the fades
// adding up to more than a step), and the model's own settings, loops,
// steps, locks and per-row records edited.
const char* const kEditedState = R"(<Parameters bypassAllSends="1" sequencerName="Drums &amp; Bass"
            sequencerIdLow="-9223372036854775803" sequencerIdHigh="81985529216486895" sequencerBgColor="-1738189">
  <PARAM id="stepFadeIn" value="0.3"/>
  <PARAM id="stepFadeOut" value="0.8"/>
  <PARAM id="stepFadeInCurve" value="0.25"/>
  <PARAM id="stepFadeOutCurve" value="0.75"/>
  <PARAM id="gateRangeMin" value="0.1"/>
  <PARAM id="gateRangeMax" value="0.9"/>
  <PARAM id="volumeRangeMin" value="0.2"/>
  <PARAM id="volumeRangeMax" value="0.7"/>
  <PARAM id="randomizeGateBias" value="0.3"/>
  <PARAM id="randomizeGateSpread" value="0.4"/>
  <PARAM id="autoRandomizeGate" value="1"/>
  <PARAM id="randomizeVolumeBias" value="0.6"/>
  <PARAM id="randomizeVolumeSpread" value="0.65"/>
  <PARAM id="autoRandomizeVolume" value="1"/>
  <PARAM id="allowRepeats" value="1"/>
  <PARAM id="includeSilence" value="0"/>
  <PARAM id="autoRandomize" value="1"/>
  <PARAM id="lockRows" value="0"/>
  <PARAM id="lockGates" value="1"/>
  <PARAM id="lockVolumes" value="1"/>
  <PARAM id="gridResolution" value="5"/>
  <PARAM id="gridModifier" value="1"/>
  <PARAM id="numSteps" value="12"/>
  <PARAM id="numGateSteps" value="7"/>
  <PARAM id="numVolumeSteps" value="5"/>
  <PARAM id="linkNumSteps" value="0"/>
  <PARAM id="rowSeed" value="4321"/>
  <PARAM id="gateSeed" value="8765"/>
  <PARAM id="volumeSeed" value="2109"/>
  <Sequencer numSteps="12" numGateSteps="7" numVolumeSteps="5" linkNumSteps="0" legatoMode="0" releaseSteps="1.5"
             envelopeShape="1|0,0,50000,0;30000,80000,20000,-50000;100000,40000,70000,25000"
             volumeSmoothingSeconds="0.25" soloRow="2" miniLoopStart="2" miniLoopLength="4" miniLoopActive="1"
             miniLoopTracksFullPattern="0" miniLoopLinkMask="2" gateMiniLoopStart="1" gateMiniLoopLength="3"
             gateMiniLoopOverflow="1" volumeMiniLoopActive="1">
    <Step index="0" activeRow="1" wasTouched="1"/>
    <Step index="1" activeRow="3" wasTouched="1"/>
    <Step index="5" activeRow="2" wasTouched="0"/>
    <Step index="20" activeRow="64"/>
    <GateStep index="0" gateLength="0.5"/>
    <GateStep index="6" gateLength="0.125"/>
    <VolumeStep index="1" volume="0.75"/>
    <VolumeStep index="4" volume="0"/>
    <RowVolumes vol0="0.5" mute1="1" excluded2="1" gain0="0.25"/>
    <RowLocks lock1="1" lock3="1"/>
    <RowCellLocks lock3="1"/>
    <GateStepLocks lock2="1"/>
    <VolumeStepLocks lock4="1"/>
    <LockedStepSnapshot step1="3"/>
    <RowProbabilities prob1="0.4" repeatProb1="0.3" prob2="0"/>
  </Sequencer>
</Parameters>)";

// Values no writer of this sequencer makes: out of range, not numbers, too long.
const char* const kHostileState = R"(<Parameters bypassAllSends="7" sequencerName="" sequencerIdLow="5"
            sequencerIdHigh="0" sequencerBgColor="99999999999">
  <PARAM id="stepFadeIn" value="7"/>
  <PARAM id="stepFadeOut" value="-2"/>
  <PARAM id="gateRangeMin" value="0.9"/>
  <PARAM id="gateRangeMax" value="0.2"/>
  <PARAM id="gridResolution" value="-3"/>
  <PARAM id="gridModifier" value="40"/>
  <PARAM id="numSteps" value="500"/>
  <PARAM id="linkNumSteps" value="1"/>
  <PARAM id="rowSeed" value="-5"/>
  <PARAM id="gateSeed" value="42.9"/>
  <PARAM id="volumeSeed" value="77"/>
  <PARAM id="noSuchParameter" value="3"/>
  <Sequencer numSteps="900" numGateSteps="-4" releaseSteps="nan" gateRangeMin="-4" soloRow="99"
             miniLoopLength="-7" miniLoopLinkMask="255" envelopeShape="garbage" rowSeed="123456" currentStep="4000">
    <Step index="200" activeRow="5"/>
    <Step index="3" activeRow="70"/>
    <GateStep index="2" gateLength="inf"/>
    <RowVolumes vol3="12" gain5="-1"/>
    <LockedStepSnapshot step0="-9"/>
    <Unknown thing="1"/>
  </Sequencer>
</Parameters>)";

juce::MemoryBlock binaryOf(const char* text)
{
    juce::MemoryBlock data;
    if (const auto xml = juce::parseXML(juce::String::fromUTF8(text)))
        juce::AudioProcessor::copyXmlToBinary(*xml, data);
    return data;
}

// Where `a` and `b` first differ, with some text of each from there; empty
// when they are the same.
juce::String firstDifference(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto size = std::min(a.getSize(), b.getSize());
    std::size_t i = 0;
    while (i < size && a[i] == b[i])
        ++i;
    if (i == size && a.getSize() == b.getSize())
        return {};
    const auto around = [i](const juce::MemoryBlock& m) {
        const auto from = i > 80 ? i - 80 : 0;
        return juce::String::fromUTF8(static_cast<const char*>(m.getData()) + from,
                                      static_cast<int>(std::min<std::size_t>(m.getSize() - from, 240)));
    };
    return "byte " + juce::String(static_cast<juce::int64>(i)) + ":\n" + around(a) + "\n" + around(b);
}

juce::File savedStateFile(const char* name)
{
    return juce::File(CORVANE_SAVED_STATES_DIR).getChildFile(juce::String(name) + ".bin");
}

struct SavedStateBytes : ProcessorTest
{
    // What a new, prepared sequencer on a clean block saves after loading
    // `state` (on the message thread, as a host's call there), with a gate on
    // its row 1 when `withGate`.
    juce::MemoryBlock savedAfterLoading(const juce::MemoryBlock& state, bool withGate)
    {
        resetBlock();
        juce::MemoryBlock saved;
        {
            auto p = std::make_unique<CorvaneMainProcessor>();
            p->enableAllBuses();
            p->prepareToPlay(kSampleRate, kBlockSize);
            p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            pumpMessages(50);
            if (withGate)
                EXPECT_TRUE(assignGate(context, addGate("Kick", 0x1234567890abcdefull, 0xfedcba0987654321ull),
                                       p->getSlotIndex(), 1));
            p->getStateInformation(saved);
        }
        pumpMessages(10);
        resetBlock();
        return saved;
    }
};

TEST_F(SavedStateBytes, RepresentativeStatesAreWrittenAndReadBackByteForByte)
{
    const struct
    {
        const char* name;
        const char* state;
        bool withGate;
    } cases[] { { "default", kDefaultState, false },
                { "edited", kEditedState, true },
                { "hostile", kHostileState, false } };

    const bool record = std::getenv("CORVANE_RECORD_SAVED_STATES") != nullptr;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto input = binaryOf(c.state);
        ASSERT_GT(input.getSize(), 0u);
        const auto saved = savedAfterLoading(input, c.withGate);
        const auto file = savedStateFile(c.name);

        if (record)
        {
            ASSERT_TRUE(file.getParentDirectory().createDirectory());
            ASSERT_TRUE(file.replaceWithData(saved.getData(), saved.getSize()));
            continue;
        }

        juce::MemoryBlock expected;
        ASSERT_TRUE(file.loadFileAsData(expected)) << file.getFullPathName();
        EXPECT_EQ(firstDifference(saved, expected), "") << "written, then kept";

        // The kept bytes read back into a new sequencer save as themselves.
        EXPECT_EQ(firstDifference(savedAfterLoading(expected, c.withGate), expected), "") << "read back, then kept";
    }
}
} // namespace
