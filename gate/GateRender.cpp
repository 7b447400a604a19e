/*
 * Turns a slot's raw words into the gate engine's tempo-independent settings, replacing non-finite
 * or out-of-range words with fallbacks or clamps. It also copies the slot's envelope shape when
 * the shape's counter shows a new one. An invalid step count or step length leaves the settings
 * unplayable.
 */
#include "GateRender.h"

#include "shared/link/BlockAccess.h"
#include "shared/pattern/PatternMath.h"

namespace
{
// Fades longer than a whole pattern of the longest lane mean nothing.
constexpr float kMaxFadeSteps = static_cast<float>(kMaxSteps);
constexpr float kMaxReleaseSteps = 4.0f;

// Lane counts outside 1..kMaxSteps follow the row lane's length: with 16 steps, a gate count of 0
// gives 16.
int validCountOr(std::int32_t count, int fallback) noexcept
{
    return count >= 1 && count <= kMaxSteps ? count : fallback;
}

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

float unitOr(float value, float fallback) noexcept
{
    // NaN or infinity gives the fallback; other values are clamped, so 1.5 becomes 1.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}
} // namespace

GateSlotSettings slotSettingsOf(const GateSlotWords& w) noexcept
{
    GateSlotSettings s;
    const int steps = w.numSteps;
    s.stepBeats = playableStepBeats(w.stepLengthBeats);
    // Returns before playable is set, with only stepBeats derived.
    if (steps < 1 || steps > kMaxSteps || s.stepBeats <= 0.0)
        return s;
    s.playable = true;
    s.stepsPerBeat = 1.0 / s.stepBeats;

    s.rows = LaneSteps::of(steps, w.rowLoopWord);
    s.gates = LaneSteps::of(validCountOr(w.numGateSteps, steps), w.gateLoopWord);
    s.volumes = LaneSteps::of(validCountOr(w.numVolumeSteps, steps), w.volumeLoopWord);

    s.legato = w.legatoMode != 0;
    s.smoothing = std::max(0.0, static_cast<double>(finiteOr(w.volumeSmoothingSeconds, 0.0f)) * w.sampleRate);
    // A finite time multiplied by a huge sample rate can still overflow to infinity.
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

void refreshEnvelopeShape(const SequencerSlot& slot, GateEnvelopeState& state) noexcept
{
    const auto counter = readCounterBegin(slot.shapeCounter);
    if (counter == state.shapeCounterSeen || (counter & 1u) != 0)
        return;

    EnvelopeShape copy;
    copyFromShared(&copy, &slot.envelopeShape, sizeof(copy));
    // A counter that moved during the copy means the copy may be torn; shapeCounterSeen stays as
    // it was, so the next call tries again.
    if (! readCounterValidate(slot.shapeCounter, counter))
        return;

    normaliseEnvelopeShape(copy);
    state.customShapeOn = copy.enabled != 0;
    if (state.customShapeOn)
        buildShapeTable(copy, state);
    // Recorded only after a validated copy; a disabled shape is marked as seen too.
    state.shapeCounterSeen = counter;
}
