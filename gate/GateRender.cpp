#include "GateRender.h"

#include "shared/link/BlockAccess.h"
#include "shared/pattern/PatternMath.h"

#include <cstring>

namespace
{
// Fades longer than a whole pattern of the longest lane mean nothing.
constexpr float kMaxFadeSteps = static_cast<float>(kMaxSteps);
constexpr float kMaxReleaseSteps = 4.0f;

int validCountOr(std::int32_t count, int fallback) noexcept
{
    return count >= 1 && count <= kMaxSteps ? count : fallback;
}

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

float unitOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

// The same words, to the bit.
bool sameWords(const GateSlotWords& a, const GateSlotWords& b) noexcept
{
    constexpr std::size_t kChunks = sizeof(GateSlotWords) / sizeof(std::uint64_t);
    static_assert(sizeof(GateSlotWords) % sizeof(std::uint64_t) == 0);
    std::uint64_t x[kChunks], y[kChunks];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i < kChunks; ++i)
        differ |= x[i] ^ y[i];
    return differ == 0;
}

GateSlotWords readSlotWords(const SequencerSlot& slot, double sampleRate, int minFadeSamples) noexcept
{
    GateSlotWords w;
    w.stepLengthBeats = linkLoad(slot.stepLengthBeats);
    w.sampleRate = sampleRate;
    w.numSteps = linkLoad(slot.numSteps);
    w.numGateSteps = linkLoad(slot.numGateSteps);
    w.numVolumeSteps = linkLoad(slot.numVolumeSteps);
    w.rowLoopWord = linkLoad(slot.rowLoopWord);
    w.gateLoopWord = linkLoad(slot.gateLoopWord);
    w.volumeLoopWord = linkLoad(slot.volumeLoopWord);
    w.legatoMode = linkLoad(slot.legatoMode);
    w.minFadeSamples = minFadeSamples;
    w.volumeSmoothingSeconds = linkLoad(slot.volumeSmoothingSeconds);
    w.stepFadeIn = linkLoad(slot.stepFadeIn);
    w.stepFadeOut = linkLoad(slot.stepFadeOut);
    w.releaseSteps = linkLoad(slot.releaseSteps);
    w.stepFadeInCurve = linkLoad(slot.stepFadeInCurve);
    w.stepFadeOutCurve = linkLoad(slot.stepFadeOutCurve);
    w.gateRangeMin = linkLoad(slot.gateRangeMin);
    w.gateRangeMax = linkLoad(slot.gateRangeMax);
    w.volumeRangeMin = linkLoad(slot.volumeRangeMin);
    w.volumeRangeMax = linkLoad(slot.volumeRangeMax);
    return w;
}

GateSlotSettings slotSettingsOf(const GateSlotWords& w) noexcept
{
    GateSlotSettings s;
    const int steps = w.numSteps;
    s.stepBeats = playableStepBeats(w.stepLengthBeats);
    if (steps < 1 || steps > kMaxSteps || s.stepBeats <= 0.0)
        return s;
    s.playable = true;
    s.stepsPerBeat = 1.0 / s.stepBeats;

    s.rows = LaneSteps::of(steps, w.rowLoopWord);
    s.gates = LaneSteps::of(validCountOr(w.numGateSteps, steps), w.gateLoopWord);
    s.volumes = LaneSteps::of(validCountOr(w.numVolumeSteps, steps), w.volumeLoopWord);

    s.legato = w.legatoMode != 0;
    s.smoothing = std::max(0.0, static_cast<double>(finiteOr(w.volumeSmoothingSeconds, 0.0f)) * w.sampleRate);
    if (! std::isfinite(s.smoothing))
        s.smoothing = 0.0;
    s.smoothingRate = s.smoothing > 0.0 ? 1.0 / s.smoothing : 0.0;

    s.minFade = std::max(0, w.minFadeSamples);
    s.minFadeRate = s.minFade > 0.0 ? 1.0 / s.minFade : 0.0;
    s.fadeInSteps = std::clamp(finiteOr(w.stepFadeIn, 0.0f), 0.0f, kMaxFadeSteps);
    s.fadeOutSteps = std::clamp(finiteOr(w.stepFadeOut, 0.0f), 0.0f, kMaxFadeSteps);
    s.releaseSteps = std::clamp(finiteOr(w.releaseSteps, 0.0f), 0.0f, kMaxReleaseSteps);
    s.fadeConfigured = s.fadeInSteps > 0.0f || s.minFade > 0.0;
    s.fadeInCurve = unitOr(w.stepFadeInCurve, 0.5f);
    s.fadeOutCurve = unitOr(w.stepFadeOutCurve, 0.5f);

    s.gateMin = unitOr(w.gateRangeMin, 0.0f);
    s.gateMax = unitOr(w.gateRangeMax, 1.0f);
    s.volumeMin = unitOr(w.volumeRangeMin, 0.0f);
    s.volumeMax = unitOr(w.volumeRangeMax, 1.0f);
    return s;
}
} // namespace

GateCallSettings readCallSettings(const SequencerSlot& slot, double bpm, double sampleRate, int minFadeSamples,
                                  GateEnvelopeTracking& memo) noexcept
{
    const auto words = readSlotWords(slot, sampleRate, minFadeSamples);
    if (! memo.slotSettingsRead || ! sameWords(words, memo.slotWords))
    {
        memo.slotWords = words;
        memo.slotSettings = slotSettingsOf(words);
        memo.slotSettingsRead = true;
    }

    GateCallSettings s;
    static_cast<GateSlotSettings&>(s) = memo.slotSettings;
    if (! s.playable)
        return s;

    s.samplesPerStep = s.stepBeats / bpm * 60.0 * sampleRate;
    if (! std::isfinite(s.samplesPerStep) || s.samplesPerStep <= 0.0)
        return s;
    s.usable = true;

    const double U = s.samplesPerStep;
    s.fadeInSamples = std::max(s.minFade, s.fadeInSteps * U);
    s.fadeOutSamples = std::max(s.minFade, s.fadeOutSteps * U);
    s.releaseSamples = s.releaseSteps * U;
    return s;
}

void refreshEnvelopeShape(const SequencerSlot& slot, GateEnvelopeState& state) noexcept
{
    const auto counter = readCounterBegin(slot.shapeCounter);
    if (counter == state.shapeCounterSeen || (counter & 1u) != 0)
        return;

    EnvelopeShape copy;
    copyFromShared(&copy, &slot.envelopeShape, sizeof(copy));
    if (! readCounterValidate(slot.shapeCounter, counter))
        return;

    normaliseEnvelopeShape(copy);
    state.customShapeOn = copy.enabled != 0;
    if (state.customShapeOn)
        buildShapeTable(copy, state);
    state.shapeCounterSeen = counter;
}
