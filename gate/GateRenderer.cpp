#include "GateRenderer.h"

#include "shared/link/BlockAccess.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr float kUntouched = 1.0f;

// A row gain from another module is only trusted within 0..1: anything not
// finite silences the row rather than reaching the output as NaN or a boost.
float safeRowGain(float gain) noexcept { return std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f; }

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

// Every sample of the chunk becomes (row gain x gain) x sample, the two
// products in that order, with the row gain taken in once per chunk rather
// than once per channel, and once in all when the chunk's gains are one
// value (a hold or a silence).
void multiplyChunk(juce::AudioBuffer<float>& buffer, int offset, int length, float rowGain, float* gains,
                   bool oneGain) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (oneGain)
    {
        const float factor = rowGain * gains[length - 1];
        for (int channel = 0; channel < numChannels; ++channel)
            multiplySamples(buffer.getWritePointer(channel, offset), length, [factor](int) { return factor; });
        return;
    }

    for (int j = 0; j < length; ++j)
        gains[j] = rowGain * gains[j];
    const float* factors = gains;
    for (int channel = 0; channel < numChannels; ++channel)
        multiplySamples(buffer.getWritePointer(channel, offset), length, [factors](int j) { return factors[j]; });
}
} // namespace

GateRenderer::GateRenderer(LinkContext& contextToUse) noexcept : context(contextToUse) {}

// ---- message thread ---------------------------------------------------------

void GateRenderer::link(const SequencerSlot& slot, int row) noexcept
{
    envelopeResetRequested.store(1, std::memory_order_release);
    audioRowIndex.store(row, std::memory_order_release);
    linkedSlotRecord.store(&slot, std::memory_order_release);
    linkedRowRecord.store(&slot.rows[row], std::memory_order_release);
    linked.store(true, std::memory_order_release);
}

void GateRenderer::unlink() noexcept
{
    linked.store(false, std::memory_order_release);
    envelopeResetRequested.store(1, std::memory_order_release);
    linkedSlotRecord.store(nullptr, std::memory_order_release);
    linkedRowRecord.store(nullptr, std::memory_order_release);
    audioRowIndex.store(-1, std::memory_order_release);
}

// ---- host thread ------------------------------------------------------------

void GateRenderer::prepare(double sampleRate) noexcept
{
    currentSampleRate = sampleRate;
    resetGateEnvelope(envelopeState);
    resetSnapshotCache(snapshotCache);
    lastRenderedSlot = nullptr;
    lastAppliedGain = -1.0f;
}

// ---- audio thread -----------------------------------------------------------

void GateRenderer::render(juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* playHead) noexcept
{
    if (buffer.getNumSamples() <= 0)
        return;

    const bool renderedBefore = std::exchange(lastBlockRendered, false);
    lastAppliedGain = applyGateToBlock(buffer, buffer.getNumSamples(), playHead, renderedBefore);
}

float GateRenderer::applyGateToBlock(juce::AudioBuffer<float>& buffer, int numSamples, juce::AudioPlayHead* playHead,
                                     bool renderedBefore) noexcept
{
    const auto silence = [&] {
        buffer.clear();
        return 0.0f;
    };

    if (! linked.load(std::memory_order_acquire))
        return context.muteWhenUnassigned.load(std::memory_order_relaxed) ? silence() : kUntouched;

    const auto seen = takeLink();
    const auto answer = answerOfRow(seen);
    if (answer == RowAnswer::dropped)
        return kUntouched;
    if (answer == RowAnswer::silent)
        return silence();

    const float rowGain = safeRowGain(linkLoad(seen.row->gain));
    const auto reported = answer == RowAnswer::gated ? readTransport(playHead) : std::nullopt;
    if (! reported)
    {
        buffer.applyGain(0, numSamples, rowGain);
        return kUntouched;
    }
    return renderGated(buffer, numSamples, seen, rowGain, *reported, renderedBefore);
}

GateRenderer::LinkSeen GateRenderer::takeLink() noexcept
{
    LinkSeen seen;
    seen.row = linkedRowRecord.load(std::memory_order_acquire);
    seen.slot = linkedSlotRecord.load(std::memory_order_acquire);
    seen.rowIndex = audioRowIndex.load(std::memory_order_acquire);
    if (envelopeResetRequested.exchange(0, std::memory_order_acq_rel) != 0)
        restartEnvelope();
    return seen;
}

GateRenderer::RowAnswer GateRenderer::answerOfRow(const LinkSeen& seen) noexcept
{
    if (seen.row == nullptr || seen.slot == nullptr || ! isRowIndex(seen.rowIndex))
        return RowAnswer::dropped;
    if (linkLoad(seen.row->hasGate) == 0 || linkLoad(seen.row->muted) != 0)
        return RowAnswer::silent;
    if (linkLoad(seen.row->excluded) != 0 || linkLoad(seen.slot->bypassAllSends) != 0)
        return RowAnswer::ungated;
    return RowAnswer::gated;
}

std::optional<GateTransport> GateRenderer::readTransport(juce::AudioPlayHead* playHead)
{
    const auto position =
        playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    if (! position.hasValue())
        return std::nullopt;

    GateTransport reported;
    reported.ppqPosition = position->getPpqPosition().orFallback(0.0);
    reported.bpm = position->getBpm().orFallback(kDefaultGateTempo);
    reported.isPlaying = position->getIsPlaying();
    return reported;
}

// Another slot: the engine starts afresh on that sequencer's pattern.
void GateRenderer::followSlot(const SequencerSlot* slot) noexcept
{
    if (slot == lastRenderedSlot)
        return;

    restartEnvelope();
    resetSnapshotCache(snapshotCache);
    lastRenderedSlot = slot;
}

float GateRenderer::renderGated(juce::AudioBuffer<float>& buffer, int numSamples, const LinkSeen& seen, float rowGain,
                                const GateTransport& reported, bool renderedBefore) noexcept
{
    followSlot(seen.slot);

    const double sampleRate = currentSampleRate.load(std::memory_order_relaxed);
    const int minFadeSamples = linkLoad(seen.slot->minFadeSamples);

    // Back from blocks the engine did not render: from what they applied.
    if (! renderedBefore)
        glideFromAppliedGain();
    lastBlockRendered = true;

    // The gate's own clock turns the host's report into a position that runs
    // on without a jump while the host plays on.
    const auto blockStart = followHostTransport(envelopeState.clock, reported, sampleRate, numSamples);
    // The gates of one sequencer in this module build its row patterns once.
    auto* sharedRows = context.rowPatterns.forSlot(context.block, seen.slot);

    float lastGain = kUntouched;
    for (int offset = 0; offset < numSamples; offset += kMaxGateChunk)
    {
        const int length = std::min(kMaxGateChunk, numSamples - offset);
        const bool oneGain =
            renderGateGain(gainBuffer, length, transportAtSample(blockStart, sampleRate, offset), sampleRate, seen.slot,
                           seen.rowIndex + 1, minFadeSamples, envelopeState, snapshotCache, sharedRows);
        lastGain = gainBuffer[length - 1];
        multiplyChunk(buffer, offset, length, rowGain, gainBuffer, oneGain);
    }
    return lastGain; // the last chunk's last gain, before the row's gain
}

// A new link or slot starts the engine at the level of the step it meets;
// the output glides there from the gain the gate applied last.
void GateRenderer::restartEnvelope() noexcept
{
    resetGateEnvelope(envelopeState);
    glideFromAppliedGain();
}

void GateRenderer::glideFromAppliedGain() noexcept
{
    if (lastAppliedGain >= 0.0f)
    {
        envelopeState.lastOutput = lastAppliedGain;
        envelopeState.gliding = true;
    }
}
