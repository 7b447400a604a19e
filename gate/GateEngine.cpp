#include "GateEngine.h"

#include "shared/link/BlockAccess.h"
#include "shared/pattern/PatternMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// Beyond 2^53 a double step position has no fraction left: the step number
// is clamped there, so extreme host positions freeze the gate instead of
// overflowing an integer.
constexpr double kStepIndexLimit = 9007199254740992.0;

// Fades longer than a whole pattern of the longest lane mean nothing.
constexpr float kMaxFadeSteps = static_cast<float>(kMaxSteps);
constexpr float kMaxReleaseSteps = 4.0f;

// Loop range of one lane, unpacked from its loop word and checked against the
// lane's step count: in force only when it lies inside the lane.
struct LaneLoop
{
    int start = 0;
    int length = 0;
    bool inForce = false;
};

LaneLoop decodeLoop(std::uint32_t word, int count) noexcept
{
    LaneLoop loop;
    loop.start = static_cast<int>(word & 0xffu);
    loop.length = static_cast<int>((word >> 8) & 0xffu);
    loop.inForce = (word & 0x10000u) != 0 && loop.length != 0 && loop.length < count && loop.start < count;
    return loop;
}

struct Lane
{
    int count = 1;
    LaneLoop loop;

    int effectiveLength() const noexcept { return loop.inForce ? loop.length : count; }

    // Step of the lane at global step n (n >= 0).
    int stepAt(std::int64_t n) const noexcept
    {
        if (! loop.inForce)
            return static_cast<int>(n % count);
        const int step = loop.start + static_cast<int>(n % loop.length);
        return step >= count ? step - count : step;
    }

    // Pattern cycle of the lane at global step n (n >= 0), as the sequencer
    // counts it: a 32-bit count that saturates, reinterpreted as signed.
    std::int32_t cycleAt(std::int64_t n) const noexcept
    {
        const auto cycle = std::min<std::int64_t>(n / effectiveLength(), 0xFFFFFFFFll);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(cycle));
    }
};

int validCountOr(std::int32_t count, int fallback) noexcept
{
    return count >= 1 && count <= kMaxSteps ? count : fallback;
}

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}

float unitOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : fallback;
}

// The slot's words for one call, read once and made safe to compute with.
struct CallSettings
{
    bool usable = false;
    Lane rows, gates, volumes;
    double stepsPerBeat = 0.0;   // R
    double samplesPerStep = 0.0; // U
    bool legato = false;
    double smoothing = 0.0;      // samples; on when above 0
    bool fadeConfigured = false; // fade-in steps above 0 or a minimum fade
    double fadeInSamples = 0.0;
    double fadeOutSamples = 0.0;
    double releaseSamples = 0.0;
    float fadeInCurve = 0.5f;
    float fadeOutCurve = 0.5f;
    float gateMin = 0.0f, gateMax = 1.0f;
    float volumeMin = 0.0f, volumeMax = 1.0f;
    double minFade = 0.0;
};

CallSettings readSettings(const SequencerSlot& slot, double bpm, double sampleRate, int minFadeSamples) noexcept
{
    CallSettings s;
    const int steps = linkLoad(slot.numSteps);
    const double stepBeats = linkLoad(slot.stepLengthBeats);
    if (steps < 1 || steps > kMaxSteps || ! std::isfinite(stepBeats) || stepBeats <= 0.0)
        return s;

    s.stepsPerBeat = 1.0 / stepBeats;
    s.samplesPerStep = stepBeats / bpm * 60.0 * sampleRate;
    if (! std::isfinite(s.stepsPerBeat) || ! std::isfinite(s.samplesPerStep) || s.samplesPerStep <= 0.0)
        return s;
    s.usable = true;

    s.rows.count = steps;
    s.gates.count = validCountOr(linkLoad(slot.numGateSteps), steps);
    s.volumes.count = validCountOr(linkLoad(slot.numVolumeSteps), steps);
    s.rows.loop = decodeLoop(linkLoad(slot.rowLoopWord), s.rows.count);
    s.gates.loop = decodeLoop(linkLoad(slot.gateLoopWord), s.gates.count);
    s.volumes.loop = decodeLoop(linkLoad(slot.volumeLoopWord), s.volumes.count);

    const double U = s.samplesPerStep;
    s.legato = linkLoad(slot.legatoMode) != 0;
    s.smoothing = std::max(0.0, static_cast<double>(finiteOr(linkLoad(slot.volumeSmoothingSeconds), 0.0f)) * sampleRate);
    if (! std::isfinite(s.smoothing))
        s.smoothing = 0.0;

    s.minFade = std::max(0, minFadeSamples);
    const float fadeInSteps = std::clamp(finiteOr(linkLoad(slot.stepFadeIn), 0.0f), 0.0f, kMaxFadeSteps);
    const float fadeOutSteps = std::clamp(finiteOr(linkLoad(slot.stepFadeOut), 0.0f), 0.0f, kMaxFadeSteps);
    const float releaseSteps = std::clamp(finiteOr(linkLoad(slot.releaseSteps), 0.0f), 0.0f, kMaxReleaseSteps);
    s.fadeConfigured = fadeInSteps > 0.0f || s.minFade > 0.0;
    s.fadeInSamples = std::max(s.minFade, fadeInSteps * U);
    s.fadeOutSamples = std::max(s.minFade, fadeOutSteps * U);
    s.releaseSamples = releaseSteps * U;
    s.fadeInCurve = unitOr(linkLoad(slot.stepFadeInCurve), 0.5f);
    s.fadeOutCurve = unitOr(linkLoad(slot.stepFadeOutCurve), 0.5f);

    s.gateMin = unitOr(linkLoad(slot.gateRangeMin), 0.0f);
    s.gateMax = unitOr(linkLoad(slot.gateRangeMax), 1.0f);
    s.volumeMin = unitOr(linkLoad(slot.volumeRangeMin), 0.0f);
    s.volumeMax = unitOr(linkLoad(slot.volumeRangeMax), 1.0f);
    return s;
}

// Absolute step number at a step position (position in steps), clamped.
double clampStepPosition(double steps) noexcept
{
    if (! (steps >= -kStepIndexLimit))
        return -kStepIndexLimit;
    return std::min(steps, kStepIndexLimit);
}

std::int64_t euclideanMod(std::int64_t n, int count) noexcept
{
    const auto r = n % count;
    return r < 0 ? r + count : r;
}

// Takes a new copy of the slot's envelope shape when its counter moved; one
// attempt, no spinning: a shape being written is tried again next call.
void refreshShape(const SequencerSlot& slot, GateEnvelopeState& state) noexcept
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

class GateRender
{
public:
    GateRender(const CallSettings& settings, const SequencerSlot& slot, int targetRow, GateEnvelopeState& state,
               SlotSnapshotCache& cache) noexcept
        : s(settings), slot(slot), targetRow(targetRow), st(state), cache(cache)
    {
    }

    void render(float* __restrict gains, int count, double position, double quarterNotesPerSample) noexcept
    {
        // The step position of sample i never decreases with i, so each step
        // is one run of samples: its end is found by bisection, and the
        // samples inside it need no floor and no step test.
        const auto stepIndexAt = [&](int i) {
            const double stepPosition =
                clampStepPosition((position + static_cast<double>(i) * quarterNotesPerSample) * s.stepsPerBeat);
            return static_cast<std::int64_t>(std::floor(stepPosition));
        };

        int row = silentStepRow();
        for (int i = 0; i < count;)
        {
            const auto stepIndex = stepIndexAt(i);
            if (stepIndex != st.lastStepIndex)
            {
                const int previousRow = i == 0 ? std::max(0, st.lastRow) : row;
                const float previousGate = i == 0 ? st.lastGate : st.currentGate;
                beginStep(stepIndex, previousRow, previousGate);
                st.lastStepIndex = stepIndex;
                row = silentStepRow();
            }

            int end = count;
            for (int low = i + 1; low < end;)
            {
                const int middle = low + (end - low) / 2;
                if (stepIndexAt(middle) != stepIndex)
                    end = middle;
                else
                    low = middle + 1;
            }

            renderStep(gains, i, end, static_cast<double>(stepIndex), isOurs(row), position, quarterNotesPerSample);
            i = end;
        }

        st.lastRow = row;
        st.lastGate = st.currentGate;
    }

    // Samples begin..end-1, all inside the current step. What changes from
    // sample to sample lives in locals and goes back to the state at the end;
    // what the step fixed is read once. Runs whose output cannot change (the
    // silence of another row, the hold of this row's step) are filled without
    // evaluating each sample; they give exactly what the per-sample path gives.
    void renderStep(float* __restrict gains, int begin, int end, double stepIndex, bool ours, double position,
                    double quarterNotesPerSample) noexcept
    {
        const double U = s.samplesPerStep;
        const double latestT = U - 0.000000001;
        const bool tailEnabled = st.closeAtStepEnd && st.releaseSamples > 0.0;
        const bool releases = ours && tailEnabled;
        const bool shaped = st.customShapeOn;
        const float decay = 1.0f / static_cast<float>(std::max(1.0, s.minFade));
        const double releaseStart = st.releaseStart;
        const double gateSamples = st.gateSamples;

        float envelope = st.envelope;
        float volume = st.lastVolume;
        float lastGateOutput = st.lastGateOutput;
        float tailValue = st.tailValue;
        bool tailActive = st.tailActive;
        double tailPosition = st.tailPosition;

        // Position within the step of sample i; it never decreases with i.
        const auto tAt = [&](int i) {
            const double stepPosition =
                clampStepPosition((position + static_cast<double>(i) * quarterNotesPerSample) * s.stepsPerBeat);
            return std::min(latestT, (stepPosition - stepIndex) * U);
        };

        // First sample from `from` on whose position reaches `threshold`, or `end`.
        const auto firstSampleReaching = [&](double threshold, int from) {
            int low = from, high = end;
            while (low < high)
            {
                const int middle = low + (high - low) / 2;
                if (tAt(middle) >= threshold)
                    high = middle;
                else
                    low = middle + 1;
            }
            return low;
        };

        // The hold: past the fade-in and any glide, before the fade-out, the
        // gate end, the release and any ramp-out, this row's gain is the volume.
        int holdBegin = end, holdEnd = end;
        if (ours && ! shaped)
        {
            constexpr double kNever = std::numeric_limits<double>::infinity();
            const double holdFrom =
                std::max(st.fadeIn ? st.fadeInSamples : -kNever, st.volumeGlide ? s.smoothing : -kNever);
            double holdUntil = gateSamples;
            if (st.closeAtStepEnd && ! tailEnabled)
                holdUntil = std::min(holdUntil, st.fadeOutStart);
            if (releases)
                holdUntil = std::min(holdUntil, releaseStart);
            if (st.volumeRampOut && s.smoothing > 0.0)
                holdUntil = std::min(holdUntil, st.rampOutStart);
            holdBegin = firstSampleReaching(holdFrom, begin);
            holdEnd = std::max(holdBegin, firstSampleReaching(holdUntil, holdBegin));
        }

        // This row's step goes silent at its gate end or, when it releases,
        // once its release has begun; from there only a release tail sounds.
        const int silentFrom = ! ours ? begin : firstSampleReaching(releases ? releaseStart : gateSamples, begin);

        for (int i = begin; i < end; ++i)
        {
            const bool silent =
                ours ? i >= silentFrom && (! releases || st.releaseStarted) : envelope <= 0.0f;
            if (silent)
            {
                // To the step's end the gain is the tail, then 0.
                const int silenceBegins = i;
                for (; i < end && tailActive; ++i)
                {
                    if (tailPosition >= st.tailLength)
                    {
                        tailActive = false;
                        tailValue = 0.0f;
                        gains[i] = 0.0f;
                        break;
                    }
                    tailValue = std::min(st.tailLevel, tailShapeAt(tailPosition) * st.tailScale);
                    tailPosition += 1.0;
                    gains[i] = tailValue;
                }
                if (i < end)
                {
                    std::fill(gains + i, gains + end, 0.0f);
                    tailValue = 0.0f;
                }

                // Only the volume moves on under silence: it starts the next step's glide.
                if (st.volumeRampOut && s.smoothing > 0.0 && ! st.rampOutCaptured)
                {
                    const int capture = firstSampleReaching(st.rampOutStart, silenceBegins);
                    if (capture < end)
                        volumeAt(tAt(capture));
                }
                volume = volumeAt(tAt(end - 1));
                envelope = 0.0f;
                lastGateOutput = 0.0f;
                break;
            }

            if (! tailActive)
            {
                if (i >= holdBegin && i < holdEnd)
                {
                    volume = volumeAt(tAt(i));
                    std::fill(gains + i, gains + holdEnd, volume);
                    envelope = 1.0f;
                    lastGateOutput = volume;
                    tailValue = 0.0f;
                    i = holdEnd - 1;
                    continue;
                }
            }

            const double t = tAt(i);

            if (ours)
                envelope = shaped ? customShapeEnvelope(st, t, tailEnabled, s.minFade) : fadeEnvelope(t, tailEnabled);
            else if (envelope > 0.0f)
                envelope = std::max(0.0f, envelope - decay);

            volume = volumeAt(t);
            float x = volume * envelope;

            if (releases && t >= releaseStart)
            {
                if (! st.releaseStarted)
                {
                    st.releaseStarted = true;
                    const float level = t < gateSamples ? x : lastGateOutput;
                    startTail(std::max(tailValue, level), std::max(0.0, t - releaseStart));
                    tailActive = st.tailActive;
                    tailPosition = st.tailPosition;
                }
                envelope = 0.0f;
                x = 0.0f;
            }

            lastGateOutput = ours ? x : 0.0f;

            float tail = 0.0f;
            float output = x;
            if (tailActive)
            {
                if (tailPosition >= st.tailLength)
                {
                    tailActive = false;
                    output = std::max(0.0f, x);
                }
                else
                {
                    tail = std::min(st.tailLevel, tailShapeAt(tailPosition) * st.tailScale);
                    tailPosition += 1.0;
                    output = std::max(tail, x);
                }
            }

            tailValue = tail;
            gains[i] = output;
        }

        st.envelope = envelope;
        st.lastVolume = volume;
        st.lastGateOutput = lastGateOutput;
        st.tailValue = tailValue;
        st.tailActive = tailActive;
        st.tailPosition = tailPosition;
    }

private:
    const CallSettings& s;
    const SequencerSlot& slot;
    const int targetRow;
    GateEnvelopeState& st;
    SlotSnapshotCache& cache;

    // A step whose gate length is exactly 0 with a gate minimum of 0 is silence.
    int silentStepRow() const noexcept
    {
        return st.currentGate == 0.0f && s.gateMin == 0.0f ? 0 : st.currentRow;
    }

    bool isOurs(int row) const noexcept { return targetRow > 0 && row == targetRow; }

    // The snapshot cache serves only checked values (rows 0..64, levels 0..1).
    float gateAt(int step, std::int32_t cycle) const noexcept
    {
        return s.gateMin + (s.gateMax - s.gateMin) * gateLengthAtStep(cache, step, cycle);
    }

    float volumeOfStep(int step, std::int32_t cycle) const noexcept
    {
        return s.volumeMin + (s.volumeMax - s.volumeMin) * volumeAtStep(cache, step, cycle);
    }

    // Release tail shape at a tail position, with its end never steeper than the minimum fade.
    float tailShapeAt(double tailPosition) const noexcept
    {
        float value = releaseTailCurve(st, s.fadeOutCurve, tailPosition / st.tailLength);
        if (s.minFade > 0.0)
            value *= static_cast<float>(std::min((st.tailLength - tailPosition) / s.minFade, 1.0));
        return value;
    }

    // Starts a release tail at `level`, `position` samples into it, scaled so
    // that it starts exactly at the level it takes over.
    void startTail(float level, double position) noexcept
    {
        st.tailLength = std::max(st.releaseLength, 1.0);
        st.tailPosition = position;
        st.tailActive = level > 0.0f;
        st.tailLevel = level;
        st.tailScale = level / std::max(0.001f, tailShapeAt(position));
    }

    void beginStep(std::int64_t stepIndex, int previousRow, float previousGate) noexcept
    {
        // A closing step cut off while it still sounds hands over to its tail.
        if (st.closeAtStepEnd && st.releaseSamples > 0.0 && ! st.releaseStarted && st.lastGateOutput > 0.0f)
            startTail(std::max(st.tailValue, st.lastGateOutput), 0.0);

        st.releaseStarted = false;
        st.previousStepClosed = st.closeAtStepEnd;

        // Each step takes its lanes' cycles from its own global step, so a
        // cycle boundary inside a call is honoured wherever the call starts.
        const std::int64_t globalStep = std::max<std::int64_t>(0, stepIndex);
        const int rowStep = s.rows.loop.inForce ? s.rows.stepAt(globalStep)
                                                : static_cast<int>(euclideanMod(stepIndex, s.rows.count));
        const auto rowCycle = s.rows.cycleAt(globalStep);
        if (rowCycle != cache.cycle)
            refreshSlotSnapshot(slot, cache, rowCycle);

        st.currentRow = activeRowAtStep(cache, rowStep);
        st.currentGate = gateAt(s.gates.stepAt(globalStep), s.gates.cycleAt(globalStep));
        st.previousVolume = st.lastVolume;
        st.currentVolume = volumeOfStep(s.volumes.stepAt(globalStep), s.volumes.cycleAt(globalStep));
        const bool shortGate = st.currentGate < 0.999f;

        // Look-ahead to the next step decides legato and the close.
        const std::int64_t next = globalStep + 1;
        const int nextRowStep = s.rows.loop.inForce ? s.rows.stepAt(next) : (rowStep + 1) % s.rows.count;
        const int nextRow = activeRowAtStep(cache, nextRowStep);
        const float nextGate = gateAt(s.gates.stepAt(next), s.gates.cycleAt(next));
        const float nextVolume = volumeOfStep(s.volumes.stepAt(next), s.volumes.cycleAt(next));

        const bool rowChanges = nextRow != st.currentRow && st.currentRow > 0;
        const bool holds = s.legato && ! shortGate && ! rowChanges;
        st.closeAtStepEnd = ! holds;
        const bool legatoContinues = holds && nextGate >= 0.999f;
        const bool smoothingOn = s.smoothing > 0.0;
        st.volumeRampOut = smoothingOn && legatoContinues && nextVolume < 0.0001f;

        const double U = s.samplesPerStep;
        st.samplesPerStep = U;
        st.gateSamples = shortGate ? static_cast<double>(st.currentGate) * U : U;
        st.fadeInSamples = s.fadeInSamples;
        st.releaseSamples = s.releaseSamples;
        st.fadeOutStart = std::max(0.0, st.gateSamples - s.fadeOutSamples);
        if (st.customShapeOn)
        {
            st.attackEnd = st.firstPeakX * U;
            st.releaseStart = std::max(0.0, st.gateSamples - (1.0 - st.lastPeakX) * U);
        }
        else
        {
            st.attackEnd = s.fadeInSamples;
            st.releaseStart = st.fadeOutStart;
        }
        st.rampOutStart = std::max(0.0, st.gateSamples - s.smoothing);
        st.releaseLength = std::max(1.0, st.gateSamples - st.releaseStart + s.releaseSamples);

        const bool continuesLegato =
            s.legato && previousRow == st.currentRow && previousGate >= 0.999f && ! st.previousStepClosed;
        st.fadeIn = ! continuesLegato && (s.fadeConfigured || st.customShapeOn);
        st.volumeGlide = smoothingOn && ! st.fadeIn;
        st.rampOutCaptured = false;
    }

    // Fades of a step without a custom shape; where a short gate makes the
    // fade-in and the fade-out overlap, the lower of the two wins.
    float fadeEnvelope(double t, bool tailEnabled) const noexcept
    {
        if (t >= st.gateSamples)
            return 0.0f;

        float value = 1.0f;
        if (st.fadeIn && t < st.fadeInSamples)
            value = fadeCurve(static_cast<float>(std::clamp(t / std::max(st.fadeInSamples, 1.0), 0.0, 1.0)),
                              s.fadeInCurve);

        const bool fadeOut = st.closeAtStepEnd && ! tailEnabled;
        if (fadeOut && t >= st.fadeOutStart)
        {
            const double x = (t - st.fadeOutStart) / std::max(st.gateSamples - st.fadeOutStart, 1.0);
            value = std::min(value, fadeCurve(1.0f - static_cast<float>(std::clamp(x, 0.0, 1.0)), s.fadeOutCurve));
        }
        return value;
    }

    float glideAt(double t) const noexcept
    {
        return st.previousVolume
             + static_cast<float>(std::min(t / s.smoothing, 1.0)) * (st.currentVolume - st.previousVolume);
    }

    float volumeAt(double t) noexcept
    {
        if (st.volumeRampOut && t >= st.rampOutStart && s.smoothing > 0.0)
        {
            // The ramp-out starts where the volume is, even while a glide still runs.
            if (! st.rampOutCaptured)
            {
                st.rampOutLevel = st.volumeGlide ? glideAt(t) : st.currentVolume;
                st.rampOutCaptured = true;
            }
            return (1.0f - static_cast<float>(std::clamp((t - st.rampOutStart) / s.smoothing, 0.0, 1.0)))
                 * st.rampOutLevel;
        }
        if (st.volumeGlide)
            return glideAt(t);
        return st.currentVolume;
    }
};

void fillGains(float* gains, int count, float value) noexcept
{
    std::fill(gains, gains + count, value);
}
} // namespace

GateTransport sanitiseTransport(const GateTransport& transport) noexcept
{
    GateTransport result = transport;
    if (! std::isfinite(result.ppqPosition))
        result.ppqPosition = 0.0;
    if (! std::isfinite(result.bpm) || result.bpm < 1.0)
        result.bpm = kDefaultGateTempo;
    result.bpm = std::min(result.bpm, kMaxGateTempo);
    return result;
}

GateTransport transportAtSample(const GateTransport& blockStart, double sampleRate, std::int64_t offsetSamples) noexcept
{
    GateTransport result = sanitiseTransport(blockStart);
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
        result.ppqPosition += static_cast<double>(offsetSamples) * (result.bpm / 60.0 / sampleRate);
    if (! std::isfinite(result.ppqPosition))
        result.ppqPosition = 0.0;
    return result;
}

void renderGateGain(float* gains, int count, const GateTransport& transport, double sampleRate,
                    const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                    SlotSnapshotCache& cache) noexcept
{
    if (gains == nullptr || count <= 0)
        return;
    if (slot == nullptr || targetRow < 0 || targetRow > kMaxRows)
        return fillGains(gains, count, 0.0f);

    const auto safe = sanitiseTransport(transport);
    if (! std::isfinite(sampleRate) || sampleRate < 1.0)
        return fillGains(gains, count, 1.0f);

    const auto settings = readSettings(*slot, safe.bpm, sampleRate, minFadeSamples);

    // The snapshot follows the row lane's cycle at the call's first sample.
    std::int32_t rowCycle = 0;
    if (settings.usable)
    {
        const double firstStep = std::floor(clampStepPosition(safe.ppqPosition * settings.stepsPerBeat));
        rowCycle = settings.rows.cycleAt(std::max<std::int64_t>(0, static_cast<std::int64_t>(firstStep)));
    }
    refreshSlotSnapshot(*slot, cache, rowCycle);

    if (! settings.usable)
        return fillGains(gains, count, 0.0f);

    refreshShape(*slot, state);

    GateRender(settings, *slot, targetRow, state, cache)
        .render(gains, count, safe.ppqPosition, safe.bpm / 60.0 / sampleRate);
}

void resetGateEnvelope(GateEnvelopeState& state) noexcept
{
    static_cast<GateEnvelopeTracking&>(state) = GateEnvelopeTracking {};
}

void resetSnapshotCache(SlotSnapshotCache& cache) noexcept
{
    std::destroy_at(&cache);
    std::construct_at(&cache);
}
