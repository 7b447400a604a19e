#include "CorvaneSendProcessor.h"

#include "shared/link/HostCallGuard.h"

#include "shared/link/AudioCallbackGuard.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"

#include <algorithm>
#include <cmath>

namespace
{
// A row gain from another module is only trusted within 0..1: anything not
// finite silences the row rather than reaching the output as NaN or a boost.
float safeRowGain(float gain) noexcept
{
    return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
}
} // namespace

CorvaneSendProcessor::CorvaneSendProcessor(LinkContext& linkContext)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), false)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), false)),
      MessageThreadTimer(messageThreadEntry),
      context(linkContext),
      instanceId(makeInstanceId()),
      creationTimeMs(nowMs()),
      parameters(*this, nullptr, "Parameters", juce::AudioProcessorValueTreeState::ParameterLayout {})
{
    stateLoader.apply = [this](const void* data, int size) { guardHostCall([&] { readGateState(data, size); }); };
    stateSaver.produce = [this](juce::MemoryBlock& out) {
        guardHostCall([&] {
            if (! stateLoader.getPendingState(out))
                writeGateState(out);
        });
    };
    stateSaver.aaxHosted = wrapperType == wrapperType_AAX;

    checkProcessStamp(context);
    gateEntryIndex = claimGateEntry(context, {}, instanceId);
    if (gateEntryIndex >= 0)
    {
        sendName = {};
        hasGateEntry = true;
    }

    startTimer(timerIntervalMillis);
}

CorvaneSendProcessor::~CorvaneSendProcessor()
{
    teardownHold.engage();

    // From here on no timer tick, hand-over or queued call reaches this
    // object; one running now on the message thread is waited for.
    messageThreadEntry->close();

    shuttingDown = true;
    waitForAudioCallbacks(callbacksInFlight);
    stopTimer();

    if (gateEntryIndex >= 0)
    {
        // As one step: a sequencer assigning the entry in between would
        // leave its row marked with no gate on it.
        const ScopedLinkWriterLock lock(context.block);
        unassignGate(context, gateEntryIndex);
        releaseGateEntry(context, gateEntryIndex, instanceId);
    }
}

juce::int64 CorvaneSendProcessor::nowMs()
{
    return juce::Time::currentTimeMillis();
}

double CorvaneSendProcessor::getTailLengthSeconds() const
{
    return kInfiniteTailSeconds;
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
    setLatencySamples(0);
}

// ---- audio thread -------------------------------------------------------------

void CorvaneSendProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const ScopedAudioCallback inFlight(callbacksInFlight);

    if (shuttingDown.load(std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;

    // Without an entry the gate cannot be linked: the track plays on untouched.
    if (hasGateEntry.load(std::memory_order_acquire))
        applyGateToBlock(buffer, buffer.getNumSamples());
}

void CorvaneSendProcessor::applyGateToBlock(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (! linked.load(std::memory_order_acquire))
    {
        if (context.muteWhenUnassigned.load(std::memory_order_relaxed))
            buffer.clear();
        return;
    }

    const auto* row = linkedRowRecord.load(std::memory_order_acquire);
    const auto* slot = linkedSlotRecord.load(std::memory_order_acquire);
    const int rowIndex = audioRowIndex.load(std::memory_order_acquire);
    if (envelopeResetRequested.exchange(0, std::memory_order_acq_rel) != 0)
        resetGateEnvelope(envelopeState);

    // A link the message thread is dropping right now.
    if (row == nullptr || slot == nullptr || ! isRowIndex(rowIndex))
        return;

    if (linkLoad(row->hasGate) == 0 || linkLoad(row->muted) != 0)
    {
        buffer.clear();
        return;
    }

    const float rowGain = safeRowGain(linkLoad(row->gain));
    const auto ungated = [&] { buffer.applyGain(0, numSamples, rowGain); };

    if (linkLoad(row->excluded) != 0 || linkLoad(slot->bypassAllSends) != 0)
        return ungated();

    const auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    if (! position.hasValue())
        return ungated();

    // The playing state is not read: the gain follows the reported position
    // whether or not the transport runs.
    GateTransport blockStart;
    blockStart.ppqPosition = position->getPpqPosition().orFallback(0.0);
    blockStart.bpm = position->getBpm().orFallback(kDefaultGateTempo);

    if (slot != lastRenderedSlot)
    {
        resetGateEnvelope(envelopeState);
        resetSnapshotCache(snapshotCache);
        lastRenderedSlot = slot;
    }

    if (numSamples < 1)
        return;

    const double sampleRate = currentSampleRate.load(std::memory_order_relaxed);
    const int minFadeSamples = linkLoad(slot->minFadeSamples);
    const int numChannels = buffer.getNumChannels();

    for (int offset = 0; offset < numSamples; offset += kMaxGateChunk)
    {
        const int length = std::min(kMaxGateChunk, numSamples - offset);
        renderGateGain(gainBuffer, length, transportAtSample(blockStart, sampleRate, offset), sampleRate, slot,
                       rowIndex + 1, minFadeSamples, envelopeState, snapshotCache);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* samples = buffer.getWritePointer(channel, offset);
            for (int j = 0; j < length; ++j)
                samples[j] = (rowGain * gainBuffer[j]) * samples[j];
        }
    }
}

// ---- state hand-over ----------------------------------------------------------

void CorvaneSendProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    guardHostCall([&] {
        saveForHost(destData, stateLoader, stateSaver, *messageThreadEntry,
                    [this](juce::MemoryBlock& out) { writeGateState(out); });
    });
}

void CorvaneSendProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    guardHostCall([&] {
        if (! stateLoader.post(data, sizeInBytes))
            readGateState(data, sizeInBytes);
    });
}
