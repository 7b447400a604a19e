#include "GateTestSupport.h"
#include "gate/editor/CorvaneSendEditor.h"
#include "gate/editor/GateEditorFactory.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr float kInput = 0.8f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

juce::AudioBuffer<float> constantBuffer(int numSamples, float value = kInput, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, numSamples);
    return buffer;
}

void process(CorvaneSendProcessor& gate, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    gate.processBlock(buffer, midi);
}

// Every sample of every channel equals `expected`, bit for bit.
::testing::AssertionResult allSamplesAre(const juce::AudioBuffer<float>& buffer, float expected)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (const float s = buffer.getSample(c, i); ! (s == expected))
                return ::testing::AssertionFailure()
                    << "channel " << c << " sample " << i << " is " << s << ", not " << expected;
    return ::testing::AssertionSuccess();
}

struct GateAudio : GateTest
{
    TestPlayHead playHead;

    GateAudio()
    {
        claimSequencer(0, sequencerId(1));
        // Our row (row 0) plays on even steps, silence on odd ones.
        setStepRows(0, [](int step) { return step % 2 == 0 ? 1 : 0; });
    }

    std::unique_ptr<CorvaneSendProcessor> makeLinkedGate(int blockSize = 512)
    {
        auto gate = makeGate();
        gate->gateLink().assignToRow(0, 0);
        gate->setPlayHead(&playHead);
        gate->prepareToPlay(kSampleRate, blockSize);
        return gate;
    }

    // The output of a linked gate for `total` samples of constant input, fed
    // in host blocks of `blockSize` from (ppq, bpm).
    std::vector<float> render(double ppq, double bpm, int total, int blockSize)
    {
        auto gate = makeLinkedGate(blockSize);
        playHead.ppq = ppq;
        playHead.bpm = bpm;

        std::vector<float> out;
        for (int done = 0; done < total; done += blockSize)
        {
            auto buffer = constantBuffer(std::min(blockSize, total - done), 1.0f);
            process(*gate, buffer);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
            playHead.advance(buffer.getNumSamples(), kSampleRate);
        }
        return out;
    }
};
} // namespace

TEST_F(GateTest, DescribesItselfAsAStereoEffectWithoutMidiWithItsEditor)
{
    auto gate = makeGate(nullptr, createGateEditor); // as the module makes it
    EXPECT_EQ(gate->getName(), "Corvane Gate");
    EXPECT_TRUE(std::isinf(gate->getTailLengthSeconds()) && gate->getTailLengthSeconds() > 0.0);
    EXPECT_FALSE(gate->acceptsMidi() || gate->producesMidi() || gate->isMidiEffect() || gate->supportsMPE());
    EXPECT_TRUE(gate->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(gate->createEditor());
    EXPECT_NE(dynamic_cast<CorvaneSendEditor*>(editor.get()), nullptr);
    editor.reset();
    EXPECT_EQ(gate->getNumPrograms(), 1);
    EXPECT_EQ(gate->getProgramName(0), "Corvane Gate") << "hosts list the one program by its name";

    ASSERT_EQ(gate->getBusCount(true), 1);
    ASSERT_EQ(gate->getBusCount(false), 1);
    for (const bool isInput : { true, false })
    {
        const auto* bus = gate->getBus(isInput, 0);
        EXPECT_EQ(bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE(bus->isEnabledByDefault()) << "hosts activate only buses flagged active by default";
    }
}

TEST_F(GateTest, AcceptsMonoOrStereoWithInputEqualToOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    for (const auto& c : std::vector<Case> { { Set::mono(), Set::mono(), true },
                                             { Set::stereo(), Set::stereo(), true },
                                             { Set::mono(), Set::stereo(), false },
                                             { Set::stereo(), Set::mono(), false },
                                             { Set::disabled(), Set::disabled(), false },
                                             { Set::createLCR(), Set::createLCR(), false },
                                             { Set::quadraphonic(), Set::quadraphonic(), false } })
    {
        auto gate = makeGate();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        EXPECT_EQ(gate->checkBusesLayoutSupported(layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST_F(GateTest, SixtyFourGatesTakeTheEntriesAndTheNextPassesItsAudio)
{
    std::vector<std::unique_ptr<CorvaneSendProcessor>> gates;
    for (int j = 0; j < kNumGateEntries; ++j)
    {
        gates.push_back(makeGate());
        EXPECT_EQ(gates.back()->gateLink().gateEntryIndex(), j);
        EXPECT_EQ(readEntryId(block.gates[j]), internals(*gates.back()).instanceId());
    }
    EXPECT_EQ(block.claimedGateCount, kNumGateEntries);

    auto extra = makeGate();
    EXPECT_EQ(extra->gateLink().gateEntryIndex(), -1);

    context.muteWhenUnassigned = true;
    extra->prepareToPlay(kSampleRate, 256);
    auto buffer = constantBuffer(256);
    buffer.setSample(1, 17, -0.123456789f);
    const juce::AudioBuffer<float> before(buffer);
    process(*extra, buffer);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(buffer.getReadPointer(c), before.getReadPointer(c), 256 * sizeof(float)), 0);

    // A gate that goes clears its row (no other gate holds it) and frees its
    // entry for the next instance.
    claimSequencer(0, sequencerId(1));
    gates[10]->gateLink().assignToRow(0, 2);
    ASSERT_EQ(block.slots[0].rows[2].hasGate, 1);
    gates[10].reset();
    EXPECT_EQ(block.slots[0].rows[2].hasGate, 0);
    EXPECT_EQ(block.gates[10].inUse, 0);
    EXPECT_EQ(readEntryId(block.gates[10]), GateInstanceId {});
    EXPECT_EQ(block.claimedGateCount, kNumGateEntries - 1);
    EXPECT_EQ(makeGate()->gateLink().gateEntryIndex(), 10);
}

TEST_F(GateTest, ReleasingWithAnotherIdLeavesTheEntryAlone)
{
    const GateInstanceId mine { 11, 12 };
    const int index = claimGateEntry(context, "Mine", mine);
    ASSERT_GE(index, 0);

    releaseGateEntry(context, index, { 11, 13 });
    EXPECT_EQ(block.gates[index].inUse, 1);
    EXPECT_EQ(entryName(index), "Mine");

    releaseGateEntry(context, index, mine);
    EXPECT_EQ(block.gates[index].inUse, 0);
    EXPECT_EQ(entryName(index), "");
    EXPECT_EQ(block.gates[index].slotIndex, -1);
}

TEST_F(GateTest, AnUnlinkedGatePassesOrMutesByThePreference)
{
    auto gate = makeGate();
    gate->prepareToPlay(kSampleRate, 128);

    context.muteWhenUnassigned = false;
    auto buffer = constantBuffer(128);
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, kInput));

    context.muteWhenUnassigned = true;
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, 0.0f));
}

// What the row's words do, before any pattern is read.
TEST_F(GateAudio, RowWordsSilenceOrScaleTheTrack)
{
    struct Case
    {
        const char* what;
        std::function<void(SlotRowRecord&, SequencerSlot&, TestPlayHead&)> set;
        float expected;
    };
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases {
        { "no gate on the row", [](auto& r, auto&, auto&) { r.hasGate = 0; }, 0.0f },
        { "muted row", [](auto& r, auto&, auto&) { r.muted = 1; }, 0.0f },
        { "excluded row",
          [](auto& r, auto&, auto&) {
              r.excluded = 1;
              r.gain = 0.5f;
          },
          kInput * 0.5f },
        { "bypassed sequencer",
          [](auto& r, auto& s, auto&) {
              s.bypassAllSends = 1;
              r.gain = 0.25f;
          },
          kInput * 0.25f },
        { "no position",
          [](auto& r, auto&, auto& p) {
              p.hasPosition = false;
              r.gain = 0.5f;
          },
          kInput * 0.5f },
        { "NaN row gain, excluded",
          [](auto& r, auto&, auto&) {
              r.excluded = 1;
              r.gain = kNan;
          },
          0.0f },
        { "row gain above 1",
          [](auto& r, auto&, auto&) {
              r.excluded = 1;
              r.gain = 7.0f;
          },
          kInput },
        { "negative row gain",
          [](auto& r, auto&, auto&) {
              r.excluded = 1;
              r.gain = -1.0f;
          },
          0.0f },
        { "NaN row gain, gated", [](auto& r, auto&, auto&) { r.gain = kNan; }, 0.0f },
    };

    for (const auto& c : cases)
    {
        playHead = {};
        auto gate = makeLinkedGate();
        auto& slot = block.slots[0];
        c.set(slot.rows[0], slot, playHead);

        auto buffer = constantBuffer(512);
        process(*gate, buffer);
        EXPECT_TRUE(allSamplesAre(buffer, c.expected)) << c.what;

        slot.rows[0] = SlotRowRecord { 1.0f, 0, 0, 0, {} };
        slot.bypassAllSends = 0;
    }

    // Without a play head at all the row gain alone applies too.
    auto gate = makeLinkedGate();
    gate->setPlayHead(nullptr);
    block.slots[0].rows[0].gain = 0.5f;
    auto buffer = constantBuffer(64);
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, kInput * 0.5f));
}

// A wrapper that runs the gate with fewer inputs than outputs hands it output
// channels holding whatever its buffer held before: they play silence, passed
// through or gated. A block without any channel is no harm either.
TEST_F(GateAudio, OutputChannelsWithoutAnInputPlaySilence)
{
    struct AnyLayoutGate : CorvaneSendProcessor
    {
        using CorvaneSendProcessor::CorvaneSendProcessor;
        bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
    };
    AnyLayoutGate gate(context);
    gate.stopTimer();
    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add(juce::AudioChannelSet::mono());
    monoToStereo.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(gate.setBusesLayout(monoToStereo));
    gate.setPlayHead(&playHead);
    gate.prepareToPlay(kSampleRate, 512);
    context.muteWhenUnassigned = false;

    for (const bool linked : { false, true })
    {
        if (linked)
            gate.gateLink().assignToRow(0, 0);
        auto buffer = constantBuffer(512, 1.0f);
        juce::FloatVectorOperations::fill(buffer.getWritePointer(1), 0.7f, 512); // left over in the host's buffer
        process(gate, buffer);
        EXPECT_EQ(buffer.getMagnitude(1, 0, 512), 0.0f) << (linked ? "gated" : "passed through");
        EXPECT_EQ(buffer.getMagnitude(0, 0, 512), 1.0f) << "the input channel plays (step 0 is the gate's row)";
    }

    juce::AudioBuffer<float> noChannels(0, 512);
    process(gate, noChannels);
}

// A long host block is rendered in chunks of 8192, each from the position of
// its own first sample: it sounds like the same audio in small blocks.
TEST_F(GateAudio, LongBlocksRenderInChunksAtTheirOwnPositions)
{
    const double start = 3.0001; // step edges fall between samples
    const auto chunked = render(start, 120.0, 20000, 20000);
    const auto small = render(start, 120.0, 20000, 500);

    ASSERT_EQ(chunked.size(), small.size());
    float largest = 0.0f;
    for (size_t i = 0; i < chunked.size(); ++i)
    {
        ASSERT_NEAR(chunked[i], small[i], 1.0e-4f) << "sample " << i;
        largest = std::max(largest, chunked[i]);
    }
    EXPECT_EQ(largest, 1.0f) << "the pattern plays";
    // Steps are 6000 samples: odd steps (silence) around both chunk edges.
    EXPECT_EQ(chunked[8192 + 100], 0.0f);
    EXPECT_EQ(chunked[16384 + 100], 1.0f);
}

// Tempo and position the host should never report: the engine renders at
// 120 BPM from 0, and so do the chunk positions.
TEST_F(GateAudio, UnusableTempoAndPositionRenderAsTheDefaults)
{
    const auto reference = render(0.0001, 120.0, 20000, 20000);

    for (const double bpm : { kNaN, kInf, -kInf, 0.0, -5.0 })
    {
        const auto out = render(0.0001, bpm, 20000, 20000);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], reference[i]) << "bpm " << bpm << ", sample " << i;
    }

    const auto fromZero = render(0.0, 120.0, 20000, 20000);
    const auto fromNaN = render(kNaN, 120.0, 20000, 20000);
    EXPECT_EQ(fromNaN, fromZero);
    for (const float s : fromNaN)
        ASSERT_TRUE(std::isfinite(s));
}

// After prepareToPlay, a new link or a new slot the gate starts at the level
// of the step it meets and glides there from the gain it applied last: a gate
// whose step is silent passes nothing (not 64 samples of fading audio), and
// one that was sounding fades out over the minimum fade.
TEST_F(GateAudio, AfterAResetTheGateStartsAtTheLevelOfItsStep)
{
    claimSequencer(1, sequencerId(2));
    setStepRows(1, [](int) { return 0; }); // slot 1 plays silence throughout

    playHead.ppq = 0.3; // step 1: silence
    auto gate = makeLinkedGate(256);
    auto buffer = constantBuffer(256);
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, 0.0f)) << "after prepareToPlay";

    gate->gateLink().clearLink();
    process(*gate, buffer); // unassigned and muted
    gate->gateLink().assignToRow(0, 0);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, 0.0f)) << "after a link from silence";

    gate->gateLink().assignToRow(1, 0);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    EXPECT_TRUE(allSamplesAre(buffer, 0.0f)) << "after a change of slot";

    // Sounding in step 0, then moved to a row that never plays.
    gate->gateLink().assignToRow(0, 0);
    playHead.ppq = 0.05;
    gate->prepareToPlay(kSampleRate, 256);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    ASSERT_TRUE(allSamplesAre(buffer, kInput));
    gate->gateLink().assignToRow(0, 1);
    playHead.advance(256, kSampleRate);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(buffer.getSample(0, i), kInput * (63 - i) / 64.0f, 1.0e-6f) << "sample " << i;
    EXPECT_EQ(buffer.getMagnitude(64, 192), 0.0f);
}

// Back from blocks the engine did not gate (a muted row, here), the gain
// glides from what those blocks applied instead of jumping.
TEST_F(GateAudio, UnmutingARowFadesItIn)
{
    playHead.ppq = 0.05; // inside step 0, our row's
    auto gate = makeLinkedGate(256);
    auto buffer = constantBuffer(256);
    process(*gate, buffer);
    ASSERT_TRUE(allSamplesAre(buffer, kInput));

    block.slots[0].rows[0].muted = 1;
    playHead.advance(256, kSampleRate);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    ASSERT_TRUE(allSamplesAre(buffer, 0.0f));

    block.slots[0].rows[0].muted = 0;
    playHead.advance(256, kSampleRate);
    buffer = constantBuffer(256);
    process(*gate, buffer);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(buffer.getSample(0, i), kInput * (i + 1) / 64.0f, 1.0e-6f) << "sample " << i;
    EXPECT_EQ(buffer.getSample(0, 100), kInput);
}

// The gates of one sequencer in a module share their row patterns, and the
// processor applies the engine's gain with fewer operations. Neither changes
// a bit of the output: three gates of one slot, played by a host through
// blocks of many lengths (one longer than a chunk), give exactly what the
// engine renders for each gate on its own, applied as sample x (row gain x
// gain). The input holds the values a multiply treats specially: signed
// zeros, values that flush to zero, infinities and NaN. Rows are drawn per
// cycle and not, with a change of step count; the row gains are 1, 0.7 and 0.
TEST_F(GateAudio, GatesOfOneSequencerPlayExactlyWhatEachGateRendersOnItsOwn)
{
    auto& slot = block.slots[0];
    linkStore(slot.numSteps, 4);
    linkStore(slot.stepLengthBeats, 0.125);
    setStepRows(0, [](int step) { return 1 + step % 3; });
    const auto drawRows = [&](std::uint32_t seed, std::uint8_t perCycle) {
        RandomizerSnapshot s;
        initRandomizerSnapshot(s);
        s.rowSeed = seed;
        s.includeSilence = 1;
        s.rowListCount = 4;
        for (int row = 0; row <= 3; ++row)
        {
            s.rowList[row] = row;
            s.rowProbability[row] = 1.0f;
        }
        ScopedSequenceWrite write(slot.snapshotCounter);
        copyToShared(&slot.randomizer, &s, sizeof(s));
        linkStore(slot.perCycleRows, perCycle);
    };
    drawRows(5, 1);

    struct Played
    {
        std::unique_ptr<CorvaneSendProcessor> gate;
        TestPlayHead playHead;
        // The same gate rendered by the engine on its own.
        std::unique_ptr<GateEnvelopeState> state = std::make_unique<GateEnvelopeState>();
        std::unique_ptr<SlotSnapshotCache> cache = std::make_unique<SlotSnapshotCache>();
        std::vector<float> gains;
    };
    std::vector<Played> gates(3);
    const float rowGains[] = { 1.0f, 0.7f, 0.0f };
    for (int row = 0; row < 3; ++row)
    {
        auto& g = gates[static_cast<std::size_t>(row)];
        g.gate = makeGate();
        g.gate->gateLink().assignToRow(0, row);
        g.gate->setPlayHead(&g.playHead);
        g.gate->prepareToPlay(kSampleRate, kMaxGateChunk * 2);
        linkStore(slot.rows[row].gain, rowGains[row]);
    }

    const float specials[] = { 0.0f,
                               -0.0f,
                               1.0e-40f,
                               -1.0e-41f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::signaling_NaN() };
    const auto input = [&](int channel, std::int64_t sample) {
        if (sample % 97 == 13)
            return specials[static_cast<std::size_t>((sample / 97 + channel) % 8)];
        return static_cast<float>(std::sin(0.01 * static_cast<double>(sample) + channel)) * 0.9f;
    };

    const int blockSizes[] = { 256, 64, 1000, 256, kMaxGateChunk + 1500, 333, 256, 256 };
    std::int64_t done = 0;
    int compared = 0;
    for (int b = 0; b < 400; ++b)
    {
        if (b == 120)
            drawRows(5, 0);
        else if (b == 200)
            drawRows(6, 1);
        else if (b == 280)
            linkStore(slot.numSteps, 7);

        const int n = blockSizes[b % static_cast<int>(std::size(blockSizes))];
        for (auto& g : gates)
        {
            juce::AudioBuffer<float> buffer(2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, input(c, done + i));
            process(*g.gate, buffer);

            // The engine on its own, the way the processor drives it.
            const juce::ScopedNoDenormals asInTheGatesCallback;
            const auto row = g.gate->gateLink().linkedRow();
            GateTransport reported { *g.playHead.ppq, *g.playHead.bpm, true };
            const auto start = followHostTransport(g.state->clock, reported, kSampleRate, n);
            g.gains.resize(static_cast<std::size_t>(n));
            for (int offset = 0; offset < n; offset += kMaxGateChunk)
                renderGateGain(g.gains.data() + offset, std::min(kMaxGateChunk, n - offset),
                               transportAtSample(start, kSampleRate, offset), kSampleRate, &slot, row + 1,
                               linkLoad(slot.minFadeSamples), *g.state, *g.cache);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float expected = (rowGains[row] * g.gains[static_cast<std::size_t>(i)]) * input(c, done + i);
                    const float actual = buffer.getSample(c, i);
                    ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof(float)))
                        << "row " << row << ", block " << b << ", channel " << c << ", sample " << i << ": " << actual
                        << " instead of " << expected;
                    ++compared;
                }
            g.playHead.advance(n, kSampleRate);
        }
        done += n;
    }
    EXPECT_GT(compared, 1000000);
    EXPECT_GT(linkLoad(context.rowPatterns.slots[0].steps), 0) << "the gates shared their patterns";
}
