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
    const auto fields = decodeLoopWord(word);
    LaneLoop loop;
    loop.start = fields.start;
    loop.length = fields.length;
    loop.inForce = fields.active && loop.length != 0 && loop.length < count && loop.start < count;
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
    double smoothingRate = 0.0;  // 1 / smoothing, 0 when off
    bool fadeConfigured = false; // fade-in steps above 0 or a minimum fade
    double fadeInSamples = 0.0;
    double fadeOutSamples = 0.0;
    double releaseSamples = 0.0;
    float fadeInCurve = 0.5f;
    float fadeOutCurve = 0.5f;
    float gateMin = 0.0f, gateMax = 1.0f;
    float volumeMin = 0.0f, volumeMax = 1.0f;
    double minFade = 0.0;
    double minFadeRate = 0.0;    // 1 / minFade, 0 when there is none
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
    s.smoothingRate = s.smoothing > 0.0 ? 1.0 / s.smoothing : 0.0;

    s.minFade = std::max(0, minFadeSamples);
    s.minFadeRate = s.minFade > 0.0 ? 1.0 / s.minFade : 0.0;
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

// The first index in low..high-1 at which `reached` holds, or `high`; once it
// holds it must hold for every later index. A guess near the answer is
// confirmed with a few probes before falling back to bisection.
template <typename Reached>
int firstIndexWhere(int low, int high, Reached reached, int guess = -1) noexcept
{
    if (guess >= low && guess <= high)
    {
        for (int probe = 0; probe < 4; ++probe)
        {
            if (guess > low && reached(guess - 1))
                --guess;
            else if (guess < high && ! reached(guess))
                ++guess;
            else
                return guess;
        }
    }
    while (low < high)
    {
        const int middle = low + (high - low) / 2;
        if (reached(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// floor() of a clamped step position, without a library call.
std::int64_t stepNumber(double clampedSteps) noexcept
{
    const auto truncated = static_cast<std::int64_t>(clampedSteps);
    return static_cast<double>(truncated) > clampedSteps ? truncated - 1 : truncated;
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
        // is one run of samples, and the samples inside it need no step test.
        const auto stepIndexAt = [&](int i) {
            return stepNumber(
                clampStepPosition((position + static_cast<double>(i) * quarterNotesPerSample) * s.stepsPerBeat));
        };

        // The first sample after i of another step than `stepIndex`, or
        // `count`: estimated from the tempo, confirmed with the per-sample
        // arithmetic.
        const auto endOfStep = [&](int i, std::int64_t stepIndex) {
            const double estimate =
                ((static_cast<double>(stepIndex) + 1.0) / s.stepsPerBeat - position) / quarterNotesPerSample;
            const int guess = estimate >= static_cast<double>(count) ? count
                            : estimate > static_cast<double>(i + 1) ? static_cast<int>(estimate)
                                                                    : i + 1;
            return firstIndexWhere(
                i + 1, count, [&](int j) { return stepIndexAt(j) != stepIndex; }, guess);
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

            const int end = endOfStep(i, stepIndex);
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
        std::int64_t tailSamples = st.tailSamples;

        // Position within the step of sample i; it never decreases with i.
        const auto tAt = [&](int i) {
            const double stepPosition =
                clampStepPosition((position + static_cast<double>(i) * quarterNotesPerSample) * s.stepsPerBeat);
            return std::min(latestT, (stepPosition - stepIndex) * U);
        };

        // First sample from `from` on at which `reached` holds for its position, or `end`.
        const auto firstSampleWhere = [&](int from, auto reached) {
            return firstIndexWhere(from, end, [&](int i) { return reached(tAt(i)); });
        };
        const auto firstSampleReaching = [&](double threshold, int from) {
            return firstSampleWhere(from, [threshold](double t) { return t >= threshold; });
        };

        // The hold: the envelope stands at its level (1, or the custom shape's
        // plateau) and the volume stands still, so the gain is constant. Both
        // tests use the very arithmetic of the per-sample path, so the fill is
        // exactly what that path gives.
        const float holdLevel = shaped ? st.plateauLevel : 1.0f;
        const bool closesHere = st.closeAtStepEnd && ! tailEnabled;
        const auto holdBegun = [&](double t) {
            if (st.volumeGlide && t * s.smoothingRate < 1.0)
                return false;
            if (! shaped)
                return ! (st.fadeIn && t < st.fadeInSamples);
            if (st.fadeIn
                && (t < st.attackEnd || (s.minFadeRate > 0.0 && static_cast<float>(t * s.minFadeRate) < holdLevel)))
                return false;
            return shapeTableIndex(shapeTablePosition(shapeSustainX(st, t))) >= st.plateauFrom;
        };
        const auto holdEnded = [&](double t) {
            if (t >= gateSamples || (releases && t >= releaseStart)
                || (st.volumeRampOut && s.smoothing > 0.0 && t >= st.rampOutStart))
                return true;
            if (! shaped)
                return closesHere && t >= st.fadeOutStart;
            if (closesHere
                && (t >= st.releaseStart
                    || (s.minFadeRate > 0.0 && static_cast<float>((gateSamples - t) * s.minFadeRate) < holdLevel)))
                return true;
            return shapeTableIndex(shapeTablePosition(shapeSustainX(st, t))) + 1 > st.plateauTo;
        };

        const bool fillRuns = st.fillConstantRuns;
        int holdBegin = end, holdEnd = end;
        if (ours && fillRuns)
        {
            holdBegin = firstSampleWhere(begin, holdBegun);
            holdEnd = std::max(holdBegin, firstSampleWhere(holdBegin, holdEnded));
        }

        // This row's step goes silent at its gate end or, when it releases,
        // once its release has begun; from there only a release tail sounds.
        const int silentFrom = ! ours ? begin : firstSampleReaching(releases ? releaseStart : gateSamples, begin);

        for (int i = begin; i < end; ++i)
        {
            const bool silent =
                ours ? i >= silentFrom && (! releases || st.releaseStarted) : envelope <= 0.0f;
            if (silent && fillRuns)
            {
                // To the step's end the gain is the tail, then 0.
                const int silenceBegins = i;
                if (tailActive)
                {
                    const int sounding = tailSamplesLeft(tailSamples, end - i);
                    renderTail(gains + i, sounding, tailSamples);
                    i += sounding;
                    tailSamples += sounding;
                    if (sounding > 0)
                        tailValue = gains[i - 1];
                    if (i < end)
                        tailActive = false; // the tail ends at this sample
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
                    const float x = volume * holdLevel;
                    std::fill(gains + i, gains + holdEnd, x);
                    envelope = holdLevel;
                    lastGateOutput = x;
                    tailValue = 0.0f;
                    i = holdEnd - 1;
                    continue;
                }
            }

            const double t = tAt(i);

            if (ours)
                envelope = shaped ? customShapeEnvelope(st, t, tailEnabled, s.minFadeRate) : fadeEnvelope(t, tailEnabled);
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
                    tailSamples = st.tailSamples;
                }
                envelope = 0.0f;
                x = 0.0f;
            }

            lastGateOutput = ours ? x : 0.0f;

            float tail = 0.0f;
            float output = x;
            if (tailActive)
            {
                if (tailSamplesLeft(tailSamples, 1) == 0)
                {
                    tailActive = false;
                    output = std::max(0.0f, x);
                }
                else
                {
                    renderTail(&tail, 1, tailSamples);
                    ++tailSamples;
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
        st.tailSamples = tailSamples;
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
        float value = releaseTailCurve(st, s.fadeOutCurve, tailPosition * st.tailRate);
        if (s.minFadeRate > 0.0)
            value *= std::min(static_cast<float>((st.tailLength - tailPosition) * s.minFadeRate), 1.0f);
        return value;
    }

    // Of at most `most` samples from the tail's sample `rendered` on, how
    // many come before the tail's position reaches its length.
    int tailSamplesLeft(std::int64_t rendered, int most) const noexcept
    {
        const auto ended = [&](int n) {
            return st.tailStart + (static_cast<double>(rendered) + static_cast<double>(n)) >= st.tailLength;
        };
        const double estimate = st.tailLength - st.tailStart - static_cast<double>(rendered);
        const int guess = estimate >= static_cast<double>(most) ? most : estimate > 0.0 ? static_cast<int>(estimate) : 0;
        return firstIndexWhere(0, most, ended, guess);
    }

    // n samples of the tail from its sample `rendered` on; the tail never
    // rises above the level it took over. Each curve gets a loop of its own
    // without a branch inside (the fade-out curve's loops vectorise).
    void renderTail(float* __restrict out, int n, std::int64_t rendered) const noexcept
    {
        const double first = static_cast<double>(rendered);

        // The minimum fade shapes only the tail's last samples; before them
        // its factor is 1 and the loop goes without it.
        int plain = n;
        if (s.minFadeRate > 0.0)
            plain = firstIndexWhere(0, n, [&](int k) {
                const double position = st.tailStart + (first + static_cast<double>(k));
                return static_cast<float>((st.tailLength - position) * s.minFadeRate) < 1.0f;
            });

        const auto renderWith = [&](auto curve) {
            renderTailRun<false>(out, plain, first, curve);
            renderTailRun<true>(out + plain, n - plain, first + static_cast<double>(plain), curve);
        };

        // As releaseTailCurve, for a fraction already in 0..1.
        const float fadeOutCurve = s.fadeOutCurve;
        if (st.customShapeOn)
        {
            const float lastPeakX = st.lastPeakX;
            const auto& table = st.shapeTable;
            renderWith([&](float a) { return lookupShapeTable(table, lastPeakX + (1.0f - lastPeakX) * a); });
        }
        else if (fadeOutCurve < 0.5f)
            renderWith([fadeOutCurve](float a) { return fadeCurveFastStart(1.0f - a, fadeOutCurve); });
        else
            renderWith([fadeOutCurve](float a) { return fadeCurveSlowStart(1.0f - a, fadeOutCurve); });
    }

    // The arithmetic of tailShapeAt for a sounding tail (its position in
    // 0..length, so the fraction needs no clamp), the minimum-fade factor
    // left out where it is 1.
    template <bool LimitedByMinFade, typename Curve>
    void renderTailRun(float* __restrict out, int n, double first, Curve curve) const noexcept
    {
        const double start = st.tailStart, rate = st.tailRate, length = st.tailLength, minFadeRate = s.minFadeRate;
        const float level = st.tailLevel, scale = st.tailScale;
        for (int k = 0; k < n; ++k)
        {
            const double position = start + (first + static_cast<double>(k));
            float value = curve(static_cast<float>(position * rate));
            if constexpr (LimitedByMinFade)
                value *= std::min(static_cast<float>((length - position) * minFadeRate), 1.0f);
            out[k] = std::min(level, value * scale);
        }
    }

    // Starts a release tail at `level`, `position` samples into it, scaled so
    // that it starts exactly at the level it takes over.
    void startTail(float level, double position) noexcept
    {
        st.tailLength = std::max(st.releaseLength, 1.0);
        st.tailRate = 1.0 / st.tailLength;
        st.tailStart = position;
        st.tailSamples = 0;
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

        st.fadeInRate = 1.0 / std::max(st.fadeInSamples, 1.0);
        st.fadeOutRate = 1.0 / std::max(st.gateSamples - st.fadeOutStart, 1.0);
        st.attackRate = 1.0 / std::max(U, 1.0);
        const double sustainStart = st.fadeIn ? st.attackEnd : 0.0;
        const double sustainEnd = st.closeAtStepEnd ? st.releaseStart : st.gateSamples;
        st.sustainRate = sustainEnd > sustainStart ? 1.0 / (sustainEnd - sustainStart) : 0.0;
        st.releaseRate = 1.0 / st.releaseLength;
    }

    // Fades of a step without a custom shape; where a short gate makes the
    // fade-in and the fade-out overlap, the lower of the two wins.
    float fadeEnvelope(double t, bool tailEnabled) const noexcept
    {
        if (t >= st.gateSamples)
            return 0.0f;

        float value = 1.0f;
        if (st.fadeIn && t < st.fadeInSamples)
            value = fadeCurve(static_cast<float>(std::clamp(t * st.fadeInRate, 0.0, 1.0)),
                              s.fadeInCurve);

        const bool fadeOut = st.closeAtStepEnd && ! tailEnabled;
        if (fadeOut && t >= st.fadeOutStart)
        {
            const double x = (t - st.fadeOutStart) * st.fadeOutRate;
            value = std::min(value, fadeCurve(1.0f - static_cast<float>(std::clamp(x, 0.0, 1.0)), s.fadeOutCurve));
        }
        return value;
    }

    float glideAt(double t) const noexcept
    {
        return st.previousVolume
             + static_cast<float>(std::min(t * s.smoothingRate, 1.0)) * (st.currentVolume - st.previousVolume);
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
            return (1.0f - static_cast<float>(std::clamp((t - st.rampOutStart) * s.smoothingRate, 0.0, 1.0)))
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
        const auto firstStep = stepNumber(clampStepPosition(safe.ppqPosition * settings.stepsPerBeat));
        rowCycle = settings.rows.cycleAt(std::max<std::int64_t>(0, firstStep));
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
