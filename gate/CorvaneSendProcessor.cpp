#include "CorvaneSendProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A row gain from another module is only trusted within 0..1: anything not
// finite silences the row rather than reaching the output as NaN or a boost.
float safeRowGain(float gain) noexcept
{
    return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
}

// samples[j] = factor(j) x samples[j], sixteen at a time, so that the
// compiler makes each group a few vector multiplies without alias checks.
template <typename Factor>
void multiplySamples(float* __restrict samples, int count, Factor factor) noexcept
{
    constexpr int kSamplesPerGroup = 16;
    int j = 0;
    for (; j + kSamplesPerGroup <= count; j += kSamplesPerGroup)
        for (int k = 0; k < kSamplesPerGroup; ++k)
            samples[j + k] = factor(j + k) * samples[j + k];
    for (; j < count; ++j)
        samples[j] = factor(j) * samples[j];
}
} // namespace

CorvaneSendProcessor::CorvaneSendProcessor(LinkContext& contextToUse, EditorFactory editorFactory)
    // Active by default: many hosts activate only the buses a plug-in flags
    // so, and a gate left without channels would leave its track silent.
    : CorvaneProcessorBase(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true),
                           contextToUse, editorMaker(*this, editorFactory)),
      instanceId(makeInstanceId()),
      creationTimeMs(nowMs()),
      parameters(*this, nullptr, "Parameters", juce::AudioProcessorValueTreeState::ParameterLayout {})
{
    gateEntryIndex = claimGateEntry(linkContext(), {}, instanceId); // the block's stamp was checked as the instance joined it
    if (gateEntryIndex >= 0)
    {
        sendName = {};
        hasGateEntry = true;
    }

    startTimer(kTimerIntervalMillis);

    finishConstruction();
}

CorvaneSendProcessor::~CorvaneSendProcessor()
{
    beginTeardown();

    if (gateEntryIndex >= 0)
    {
        // As one step: a sequencer assigning the entry in between would
        // leave its row marked with no gate on it.
        const ScopedLinkWriterLock lock(linkContext().block);
        unassignGate(linkContext(), gateEntryIndex);
        releaseGateEntry(linkContext(), gateEntryIndex, instanceId);
    }
}

juce::int64 CorvaneSendProcessor::nowMs()
{
    return juce::Time::currentTimeMillis();
}

bool CorvaneSendProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    return input == output && ! input.isDisabled()
           && (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

void CorvaneSendProcessor::prepareToPlay(double sampleRate, int)
{
    currentSampleRate = sampleRate;
    resetGateEnvelope(envelopeState);
    resetSnapshotCache(snapshotCache);
    lastRenderedSlot = nullptr;
    lastAppliedGain = -1.0f;
    setLatencySamples(0);
}

// ---- audio thread -------------------------------------------------------------

void CorvaneSendProcessor::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    // An output channel without an input holds whatever the host's buffer
    // held before: it plays silence, never that.
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());

    // Without an entry the gate cannot be linked: the track plays on untouched.
    if (hasGateEntry.load(std::memory_order_acquire) && buffer.getNumSamples() > 0)
    {
        const bool renderedBefore = std::exchange(lastBlockRendered, false);
        lastAppliedGain = applyGateToBlock(buffer, buffer.getNumSamples(), renderedBefore);
    }
}

// A new link or slot starts the engine at the level of the step it meets;
// the output glides there from the gain the gate applied last.
void CorvaneSendProcessor::restartEnvelope() noexcept
{
    resetGateEnvelope(envelopeState);
    glideFromAppliedGain();
}

void CorvaneSendProcessor::glideFromAppliedGain() noexcept
{
    if (lastAppliedGain >= 0.0f)
    {
        envelopeState.lastOutput = lastAppliedGain;
        envelopeState.gliding = true;
    }
}

float CorvaneSendProcessor::applyGateToBlock(juce::AudioBuffer<float>& buffer, int numSamples,
                                             bool renderedBefore) noexcept
{
    constexpr float kUntouched = 1.0f;
    const auto silence = [&] {
        buffer.clear();
        return 0.0f;
    };

    if (! linked.load(std::memory_order_acquire))
        return linkContext().muteWhenUnassigned.load(std::memory_order_relaxed) ? silence() : kUntouched;

    const auto* row = linkedRowRecord.load(std::memory_order_acquire);
    const auto* slot = linkedSlotRecord.load(std::memory_order_acquire);
    const int rowIndex = audioRowIndex.load(std::memory_order_acquire);
    if (envelopeResetRequested.exchange(0, std::memory_order_acq_rel) != 0)
        restartEnvelope();

    // A link the message thread is dropping right now.
    if (row == nullptr || slot == nullptr || ! isRowIndex(rowIndex))
        return kUntouched;

    if (linkLoad(row->hasGate) == 0 || linkLoad(row->muted) != 0)
        return silence();

    const float rowGain = safeRowGain(linkLoad(row->gain));
    const auto ungated = [&] {
        buffer.applyGain(0, numSamples, rowGain);
        return kUntouched;
    };

    if (linkLoad(row->excluded) != 0 || linkLoad(slot->bypassAllSends) != 0)
        return ungated();

    const auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    if (! position.hasValue())
        return ungated();

    GateTransport reported;
    reported.ppqPosition = position->getPpqPosition().orFallback(0.0);
    reported.bpm = position->getBpm().orFallback(kDefaultGateTempo);
    reported.isPlaying = position->getIsPlaying();

    if (slot != lastRenderedSlot)
    {
        restartEnvelope();
        resetSnapshotCache(snapshotCache);
        lastRenderedSlot = slot;
    }

    if (numSamples < 1)
        return kUntouched;

    const double sampleRate = currentSampleRate.load(std::memory_order_relaxed);
    const int minFadeSamples = linkLoad(slot->minFadeSamples);
    const int numChannels = buffer.getNumChannels();

    // Back from blocks the engine did not render: from what they applied.
    if (! renderedBefore)
        glideFromAppliedGain();
    lastBlockRendered = true;

    // The gate's own clock turns the host's report into a position that runs
    // on without a jump while the host plays on.
    const auto blockStart = followHostTransport(envelopeState.clock, reported, sampleRate, numSamples);
    // The gates of one sequencer in this module build its row patterns once.
    auto* sharedRows = linkContext().rowPatterns.forSlot(linkContext().block, slot);

    float lastGain = kUntouched;
    for (int offset = 0; offset < numSamples; offset += kMaxGateChunk)
    {
        const int length = std::min(kMaxGateChunk, numSamples - offset);
        const bool oneGain = renderGateGain(gainBuffer, length, transportAtSample(blockStart, sampleRate, offset),
                                            sampleRate, slot, rowIndex + 1, minFadeSamples, envelopeState,
                                            snapshotCache, sharedRows);
        lastGain = gainBuffer[length - 1];

        // Every sample becomes (row gain x gain) x sample, the two products
        // in that order, with the row gain taken in once per chunk rather
        // than once per channel, and once in all when the chunk's gains are
        // one value (a hold or a silence).
        if (oneGain)
        {
            const float factor = rowGain * lastGain;
            for (int channel = 0; channel < numChannels; ++channel)
                multiplySamples(buffer.getWritePointer(channel, offset), length, [factor](int) { return factor; });
        }
        else
        {
            for (int j = 0; j < length; ++j)
                gainBuffer[j] = rowGain * gainBuffer[j];
            const float* factors = gainBuffer;
            for (int channel = 0; channel < numChannels; ++channel)
                multiplySamples(buffer.getWritePointer(channel, offset), length,
                                [factors](int j) { return factors[j]; });
        }
    }
    return lastGain; // the last chunk's last gain, before the row's gain
}
