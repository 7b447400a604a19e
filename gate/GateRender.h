#pragma once

// One call of the gate engine: the slot's words read once for the call,
// then the chunk rendered step by step, each step's samples as one run.
// GateRender runs for every sample, so it is defined here, in the header,
// and each caller's instantiation inlines it: renderGateGain renders with
// runs whose gain cannot change filled at once; without them every sample is
// evaluated on its own, the reference those fills are held to, bit for bit.
// What runs only when the slot changed (its settings derived anew, its
// envelope shape copied) is in GateRender.cpp.
//
// Threads: audio thread only, as the engine: no allocation, no lock, no
// system call. Nothing here depends on JUCE.

#include "gate/GateEngine.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/pattern/TransportSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The settings of one call: the slot's, and the lengths the tempo gives them.
struct GateCallSettings : GateSlotSettings
{
    bool usable = false;
    double samplesPerStep = 0.0; // U
    double fadeInSamples = 0.0;
    double fadeOutSamples = 0.0;
    double releaseSamples = 0.0;
};

// What the engine makes of the slot's words before the tempo comes in; run
// only when a word changed.
GateSlotSettings slotSettingsOf(const GateSlotWords& words) noexcept;

// Takes a new copy of the slot's envelope shape when its counter moved; one
// attempt, no spinning: a shape being written is tried again next call.
void refreshEnvelopeShape(const SequencerSlot& slot, GateEnvelopeState& state) noexcept;

// Each source that renders has a copy of its own, in an unnamed namespace:
// local to that source, the renderer is inlined into its caller as one
// piece, as a function of the source's own would be.
namespace
{
// `FillsConstantRuns`: runs whose gain cannot change are filled at once;
// without it every sample is evaluated on its own, which the fills must match.
template <bool FillsConstantRuns>
class GateRender
{
public:
    // The whole call, as renderGateGain describes it: whole-chunk answers for
    // unusable input, else the slot's settings read once and the chunk
    // rendered step by step.
    static bool renderGains(float* gains, int count, const GateTransport& transport, double sampleRate,
                            const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                            SlotSnapshotCache& cache, SharedRowPatterns* sharedRows) noexcept
    {
        if (gains == nullptr || count <= 0)
            return false;
        if (slot == nullptr || targetRow < 0 || targetRow > kMaxRows)
            return fillGains(gains, count, 0.0f);

        const auto safe = sanitiseTransport(transport);
        if (! std::isfinite(sampleRate) || sampleRate < 1.0)
            return fillGains(gains, count, 1.0f);

        const auto settings = readCallSettings(*slot, safe.bpm, sampleRate, minFadeSamples, state);

        // The snapshot follows the row lane's cycle at the call's first sample;
        // the steps are looked up only below the row lane's count.
        std::int32_t rowCycle = 0;
        if (settings.usable)
            rowCycle = cycleWord(settings.rows, globalStepAt(safe.ppqPosition, settings.stepBeats));
        refreshSlotSnapshot(*slot, cache, rowCycle, settings.usable ? settings.rows.count : 0, sharedRows);

        if (! settings.usable)
            return fillGains(gains, count, 0.0f);

        refreshEnvelopeShape(*slot, state);

        const double quarterNotesPerSample = safe.isPlaying ? safe.bpm / 60.0 / sampleRate : 0.0;
        return GateRender(settings, *slot, targetRow, state, cache, sharedRows)
            .render(gains, count, safe.ppqPosition, quarterNotesPerSample);
    }

private:
    GateRender(const GateCallSettings& settings, const SequencerSlot& slot, int targetRow, GateEnvelopeState& state,
               SlotSnapshotCache& cache, SharedRowPatterns* sharedRows) noexcept
        : s(settings), slot(slot), targetRow(targetRow), st(state), cache(cache), sharedRows(sharedRows)
    {
    }

    // True when every gain written is one value.
    bool render(float* __restrict gains, int count, double position, double quarterNotesPerSample) noexcept
    {
        // The step number of sample i never decreases with i, so each step
        // is one run of samples, and the samples inside it need no step test.
        const auto stepIndexAt = [&](int i) {
            return globalStepAt(position + static_cast<double>(i) * quarterNotesPerSample, s.stepBeats);
        };

        // The first sample after i of another step than `stepIndex`, or
        // `count`: estimated from the tempo, confirmed with the per-sample
        // arithmetic.
        const auto endOfStep = [&](int i, std::int64_t stepIndex) {
            const double estimate =
                ((static_cast<double>(stepIndex) + 1.0) * s.stepBeats - position) / quarterNotesPerSample;
            const int guess = estimate >= static_cast<double>(count) ? count
                : estimate > static_cast<double>(i + 1)              ? static_cast<int>(estimate)
                                                                     : i + 1;
            return firstIndexWhere(
                i + 1, count, [&](int j) { return stepIndexAt(j) != stepIndex; }, guess);
        };

        // A call that starts where the last one did not end jumped: the host
        // looped or located. Its first sample begins a step, and the output
        // glides from where it was. A change of tempo keeps the step, laid
        // out again for the new tempo, and glides as well.
        const bool afterReset = st.lastStepIndex == GateEnvelopeTracking::kNoStep;
        const double tolerance = std::max(0.5 * quarterNotesPerSample, 1.0e-9 * std::max(1.0, std::fabs(position)));
        const bool jumped = ! afterReset && ! (std::fabs(position - st.nextPosition) <= tolerance);
        const bool retimed = ! afterReset && s.samplesPerStep != st.samplesPerStep;
        if (retimed && ! jumped)
            layOutStep();
        if (jumped || retimed)
            st.gliding = true;

        int row = silentStepRow();
        bool oneValue = false;
        for (int i = 0; i < count;)
        {
            const auto stepIndex = stepIndexAt(i);
            if (stepIndex != st.lastStepIndex || (i == 0 && jumped))
            {
                const int previousRow = i == 0 ? std::max(0, st.lastRow) : row;
                const float previousGate = i == 0 ? st.lastGate : st.currentGate;
                beginStep(stepIndex, previousRow, previousGate, i == 0 && afterReset);
                st.lastStepIndex = stepIndex;
                row = silentStepRow();
            }

            const int end = endOfStep(i, stepIndex);
            const bool filled =
                renderStep(gains, i, end, static_cast<double>(stepIndex), isOurs(row), position, quarterNotesPerSample);
            oneValue = i == 0 && end == count && filled;
            i = end;
        }

        st.lastRow = row;
        st.lastGate = st.currentGate;
        st.nextPosition = position + static_cast<double>(count) * quarterNotesPerSample;

        if (st.gliding && glide(gains, count))
            oneValue = false;
        st.lastOutput = gains[count - 1];
        return oneValue;
    }

    // Samples begin..end-1, all inside the current step. What changes from
    // sample to sample lives in locals and goes back to the state at the end;
    // what the step fixed is read once. Runs whose output cannot change (the
    // silence of another row, the hold of this row's step) are filled without
    // evaluating each sample; they give exactly what the per-sample path gives.
    // True when one such fill covered every sample.
    bool renderStep(float* __restrict gains, int begin, int end, double stepIndex, bool ours, double position,
                    double quarterNotesPerSample) noexcept
    {
        const StepSamples span { begin,
                                 end,
                                 stepIndex,
                                 position,
                                 quarterNotesPerSample,
                                 s.stepsPerBeat,
                                 s.samplesPerStep,
                                 s.samplesPerStep - 0.000000001 };
        const StepRules rules = rulesOfStep(ours);
        Running running { st.envelope, st.lastVolume, st.lastGateOutput, st.tailValue, st.tailActive, st.tailSamples };

        int holdBegin = end, holdEnd = end;
        if (ours && FillsConstantRuns)
            findHold(span, rules, holdBegin, holdEnd);

        // This row's step goes silent at its gate end or, when it releases,
        // once its release has begun; from there only a release tail sounds.
        const int silentFrom =
            ! ours ? begin : span.firstSampleReaching(rules.releases ? rules.releaseStart : rules.gateSamples, begin);

        bool filledWhole = false;
        for (int i = begin; i < end; ++i)
        {
            const bool silent =
                ours ? i >= silentFrom && (! rules.releases || st.releaseStarted) : running.envelope <= 0.0f;
            if (silent && FillsConstantRuns)
            {
                filledWhole = fillSilence(gains, i, span, running);
                break;
            }

            if (! running.tailActive && i >= holdBegin && i < holdEnd)
            {
                filledWhole = i == begin && holdEnd == end;
                fillHold(gains, i, holdEnd, span, rules, running);
                i = holdEnd - 1;
                continue;
            }

            gains[i] = evaluateSample(span.tAt(i), rules, running);
        }

        st.envelope = running.envelope;
        st.lastVolume = running.volume;
        st.lastGateOutput = running.lastGateOutput;
        st.tailValue = running.tailValue;
        st.tailActive = running.tailActive;
        st.tailSamples = running.tailSamples;
        return filledWhole;
    }

    // The same words, to the bit.
    static bool sameWords(const GateSlotWords& a, const GateSlotWords& b) noexcept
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

    static GateSlotWords readSlotWords(const SequencerSlot& slot, double sampleRate, int minFadeSamples) noexcept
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

    // The slot's words for one call, read once and made safe to compute with;
    // what does not depend on the tempo is derived again only when a word changed.
    static GateCallSettings readCallSettings(const SequencerSlot& slot, double bpm, double sampleRate,
                                             int minFadeSamples, GateEnvelopeTracking& memo) noexcept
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

    // A lane's pattern cycle as the snapshot cache counts it: the slot's 32-bit word, reinterpreted as signed.
    static std::int32_t cycleWord(const LaneSteps& lane, std::int64_t globalStep) noexcept
    {
        return static_cast<std::int32_t>(lane.cycleAt(globalStep));
    }

    // gains[0..count-1] = value, sixteen at a time: the compiler makes each group
    // a few vector stores, where a plain fill of a value other than 0 stores four
    // floats at a time.
    static void fillRun(float* __restrict gains, int count, float value) noexcept
    {
        constexpr int kGainsPerGroup = 16;
        int i = 0;
        for (; i + kGainsPerGroup <= count; i += kGainsPerGroup)
            for (int k = 0; k < kGainsPerGroup; ++k)
                gains[i + k] = value;
        for (; i < count; ++i)
            gains[i] = value;
    }

    // A position in steps, held where step numbers are (see globalStepAt).
    static double clampStepPosition(double steps) noexcept
    {
        if (! (steps >= -kStepNumberLimit))
            return -kStepNumberLimit;
        return std::min(steps, kStepNumberLimit);
    }

    // The first index in low..high-1 at which `reached` holds, or `high`; once it
    // holds it must hold for every later index. A guess near the answer is
    // confirmed with a few probes before falling back to bisection.
    template <typename Reached>
    static int firstIndexWhere(int low, int high, Reached reached, int guess = -1) noexcept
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

    // A whole-chunk answer: one value.
    static bool fillGains(float* gains, int count, float value) noexcept
    {
        fillRun(gains, count, value);
        return true;
    }

    const GateCallSettings& s;
    const SequencerSlot& slot;
    const int targetRow;
    GateEnvelopeState& st;
    SlotSnapshotCache& cache;
    SharedRowPatterns* const sharedRows;

    // The samples of one step inside a call, and where in the step each falls.
    struct StepSamples
    {
        int begin;
        int end;
        double stepIndex;
        double position;
        double quarterNotesPerSample;
        double stepsPerBeat;
        double samplesPerStep;
        double latestT; // the step's last position

        // Position within the step of sample i; it never decreases with i.
        // The step number comes from a division and this position from a
        // product, so at a boundary the two may differ by a rounding: held
        // within the step.
        double tAt(int i) const noexcept
        {
            const double stepPosition =
                clampStepPosition((position + static_cast<double>(i) * quarterNotesPerSample) * stepsPerBeat);
            return std::clamp((stepPosition - stepIndex) * samplesPerStep, 0.0, latestT);
        }

        // The position moves on by about one sample per sample, so the first
        // sample from `from` on whose position reaches `threshold` is about
        // this far on; the searches below confirm it.
        int guessReaching(double threshold, int from) const noexcept
        {
            const double guess = static_cast<double>(from) + std::ceil(threshold - tAt(from));
            if (! (guess > static_cast<double>(from)))
                return from;
            return guess < static_cast<double>(end) ? static_cast<int>(guess) : end;
        }

        // First sample from `from` on at which `reached` holds for its position,
        // or `end`, looked for first near where the position reaches `near`.
        template <typename Reached>
        int firstSampleWhere(int from, Reached reached, double near) const noexcept
        {
            return firstIndexWhere(
                from, end, [&](int i) { return reached(tAt(i)); }, guessReaching(near, from));
        }

        int firstSampleReaching(double threshold, int from) const noexcept
        {
            return firstSampleWhere(
                from, [threshold](double t) { return t >= threshold; }, threshold);
        }
    };

    // What the current step fixed for all of its samples.
    struct StepRules
    {
        bool ours;
        bool tailEnabled;
        bool releases;   // this row's step hands over to a release tail
        bool shaped;     // the custom shape, not the fades
        bool closesHere; // the step closes at its end without a tail
        float holdLevel; // the envelope's level while it holds
        float decay;     // another row's envelope falls this much per sample
        double releaseStart;
        double gateSamples;
    };

    // What changes from sample to sample; the state's copy is written back
    // once the step's samples are rendered.
    struct Running
    {
        float envelope;
        float volume;
        float lastGateOutput;
        float tailValue;
        bool tailActive;
        std::int64_t tailSamples;
    };

    StepRules rulesOfStep(bool ours) const noexcept
    {
        const bool tailEnabled = st.closeAtStepEnd && st.releaseSamples > 0.0;
        const bool shaped = st.customShapeOn;
        return { ours,
                 tailEnabled,
                 ours && tailEnabled,
                 shaped,
                 st.closeAtStepEnd && ! tailEnabled,
                 shaped ? st.plateauLevel : 1.0f,
                 1.0f / static_cast<float>(std::max(1.0, s.minFade)),
                 st.releaseStart,
                 st.gateSamples };
    }

    // The hold: the envelope stands at its level (1, or the custom shape's
    // plateau) and the volume stands still, so the gain is constant. Both
    // tests use the very arithmetic of the per-sample path, so the fill is
    // exactly what that path gives.
    bool holdBegun(double t, const StepRules& rules) const noexcept
    {
        if (st.volumeGlide && t * s.smoothingRate < 1.0)
            return false;
        if (! rules.shaped)
            return ! (st.fadeIn && t < st.fadeInSamples);
        if (st.fadeIn
            && (t < st.attackEnd || (s.minFadeRate > 0.0 && static_cast<float>(t * s.minFadeRate) < rules.holdLevel)))
            return false;
        return shapeTableIndex(shapeTablePosition(shapeSustainX(st, t))) >= st.plateauFrom;
    }

    bool holdEnded(double t, const StepRules& rules) const noexcept
    {
        if (t >= rules.gateSamples || (rules.releases && t >= rules.releaseStart)
            || (st.volumeRampOut && s.smoothing > 0.0 && t >= st.rampOutStart))
            return true;
        if (! rules.shaped)
            return rules.closesHere && t >= st.fadeOutStart;
        if (rules.closesHere
            && (t >= st.releaseStart
                || (s.minFadeRate > 0.0
                    && static_cast<float>((rules.gateSamples - t) * s.minFadeRate) < rules.holdLevel)))
            return true;
        return shapeTableIndex(shapeTablePosition(shapeSustainX(st, t))) + 1 > st.plateauTo;
    }

    // Where this row's hold begins and ends: after the fade-in (or the
    // attack) and the glide, before the first of the step's closes.
    void findHold(const StepSamples& span, const StepRules& rules, int& holdBegin, int& holdEnd) const noexcept
    {
        const double glideEnd = st.volumeGlide ? s.smoothing : 0.0;
        const double attackEnd = st.fadeIn ? (rules.shaped ? st.attackEnd : st.fadeInSamples) : 0.0;
        double closes = rules.gateSamples;
        if (rules.releases)
            closes = std::min(closes, rules.releaseStart);
        if (st.volumeRampOut && s.smoothing > 0.0)
            closes = std::min(closes, st.rampOutStart);
        if (rules.closesHere)
            closes = std::min(closes, rules.shaped ? st.releaseStart : st.fadeOutStart);

        const auto begun = [&](double t) { return holdBegun(t, rules); };
        const auto ended = [&](double t) { return holdEnded(t, rules); };
        holdBegin = span.firstSampleWhere(span.begin, begun, std::max(glideEnd, attackEnd));
        holdEnd = std::max(holdBegin, span.firstSampleWhere(holdBegin, ended, closes));
    }

    // From the silent sample i to the step's end the gain is the tail, then
    // 0. True when the zeros begin at the step's first sample.
    bool fillSilence(float* __restrict gains, int i, const StepSamples& span, Running& running) noexcept
    {
        const int end = span.end;
        const int silenceBegins = i;
        bool filledWhole = false;
        if (running.tailActive)
        {
            const int sounding = tailSamplesLeft(running.tailSamples, end - i);
            renderTail(gains + i, sounding, running.tailSamples);
            i += sounding;
            running.tailSamples += sounding;
            if (sounding > 0)
                running.tailValue = gains[i - 1];
            if (i < end)
                running.tailActive = false; // the tail ends at this sample
        }
        if (i < end)
        {
            filledWhole = i == span.begin;
            std::fill(gains + i, gains + end, 0.0f);
            running.tailValue = 0.0f;
        }

        // Only the volume moves on under silence: it starts the next step's glide.
        if (st.volumeRampOut && s.smoothing > 0.0 && ! st.rampOutCaptured)
        {
            const int capture = span.firstSampleReaching(st.rampOutStart, silenceBegins);
            if (capture < end)
                volumeAt(span.tAt(capture));
        }
        running.volume = volumeAt(span.tAt(end - 1));
        running.envelope = 0.0f;
        running.lastGateOutput = 0.0f;
        return filledWhole;
    }

    // Samples i..holdEnd-1 of the hold, one gain.
    void fillHold(float* __restrict gains, int i, int holdEnd, const StepSamples& span, const StepRules& rules,
                  Running& running) noexcept
    {
        running.volume = volumeAt(span.tAt(i));
        const float x = running.volume * rules.holdLevel;
        fillRun(gains + i, holdEnd - i, x);
        running.envelope = rules.holdLevel;
        running.lastGateOutput = x;
        running.tailValue = 0.0f;
    }

    // The gain of one sample at step position t, evaluated.
    float evaluateSample(double t, const StepRules& rules, Running& running) noexcept
    {
        if (rules.ours)
            running.envelope = rules.shaped ? customShapeEnvelope(st, t, rules.tailEnabled, s.minFadeRate)
                                            : fadeEnvelope(t, rules.tailEnabled);
        else if (running.envelope > 0.0f)
            running.envelope = std::max(0.0f, running.envelope - rules.decay);

        running.volume = volumeAt(t);
        float x = running.volume * running.envelope;

        if (rules.releases && t >= rules.releaseStart)
        {
            if (! st.releaseStarted)
            {
                st.releaseStarted = true;
                const float level = t < rules.gateSamples ? x : running.lastGateOutput;
                startTail(std::max(running.tailValue, level), std::max(0.0, t - rules.releaseStart));
                running.tailActive = st.tailActive;
                running.tailSamples = st.tailSamples;
            }
            running.envelope = 0.0f;
            x = 0.0f;
        }

        running.lastGateOutput = rules.ours ? x : 0.0f;

        float tail = 0.0f;
        float output = x;
        if (running.tailActive)
        {
            if (tailSamplesLeft(running.tailSamples, 1) == 0)
            {
                running.tailActive = false;
                output = std::max(0.0f, x);
            }
            else
            {
                renderTail(&tail, 1, running.tailSamples);
                ++running.tailSamples;
                output = std::max(tail, x);
            }
        }

        running.tailValue = tail;
        return output;
    }

    // A step whose gate length is exactly 0 with a gate minimum of 0 is silence.
    int silentStepRow() const noexcept { return st.currentGate == 0.0f && s.gateMin == 0.0f ? 0 : st.currentRow; }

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
        const int guess = estimate >= static_cast<double>(most) ? most
            : estimate > 0.0                                    ? static_cast<int>(estimate)
                                                                : 0;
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

    // `afterReset`: the first step since a reset, which starts at its own
    // level with nothing before it to glide from.
    void beginStep(std::int64_t stepIndex, int previousRow, float previousGate, bool afterReset) noexcept
    {
        // A closing step cut off while it still sounds hands over to its tail.
        if (st.closeAtStepEnd && st.releaseSamples > 0.0 && ! st.releaseStarted && st.lastGateOutput > 0.0f)
            startTail(std::max(st.tailValue, st.lastGateOutput), 0.0);

        st.releaseStarted = false;
        st.previousStepClosed = st.closeAtStepEnd;

        // Each step takes its lanes' steps and cycles from its own global
        // step, by the rule the sequencer shows them by, so a cycle boundary
        // inside a call is honoured wherever the call starts.
        const int rowStep = s.rows.stepAt(stepIndex);
        const auto rowCycle = cycleWord(s.rows, stepIndex);
        if (rowCycle != cache.cycle)
            refreshSlotSnapshot(slot, cache, rowCycle, s.rows.count, sharedRows);

        st.currentRow = activeRowAtStep(cache, rowStep);
        st.currentGate = gateAt(s.gates.stepAt(stepIndex), cycleWord(s.gates, stepIndex));
        st.currentVolume = volumeOfStep(s.volumes.stepAt(stepIndex), cycleWord(s.volumes, stepIndex));
        st.previousVolume = afterReset ? st.currentVolume : st.lastVolume;
        const bool shortGate = st.currentGate < 0.999f;

        // Look-ahead to the next step decides legato and the close. The next
        // step may begin the row lane's next cycle: its row comes from that
        // cycle's patterns, built ahead here once (or taken from the module's
        // gates of this slot) and taken over when that cycle begins.
        const std::int64_t next = stepIndex + 1;
        const auto nextRowCycle = cycleWord(s.rows, next);
        prepareRowsOfCycle(slot, cache, nextRowCycle, s.rows.count, sharedRows);
        const int nextRow = activeRowAtStep(cache, s.rows.stepAt(next), nextRowCycle);
        const float nextGate = gateAt(s.gates.stepAt(next), cycleWord(s.gates, next));
        const float nextVolume = volumeOfStep(s.volumes.stepAt(next), cycleWord(s.volumes, next));

        const bool rowChanges = nextRow != st.currentRow && st.currentRow > 0;
        // The song's first step begins as it does after a start at 0,
        // whatever the host played before it (a count-in, or the pre-roll a
        // host runs before an export): the step before it closes.
        const bool songStartsNext = next == 0;
        const bool holds = s.legato && ! shortGate && ! rowChanges && ! songStartsNext;
        st.closeAtStepEnd = ! holds;
        const bool legatoContinues = holds && nextGate >= 0.999f;
        const bool smoothingOn = s.smoothing > 0.0;
        st.volumeRampOut = smoothingOn && legatoContinues && nextVolume < 0.0001f;

        const bool continuesLegato =
            s.legato && previousRow == st.currentRow && previousGate >= 0.999f && ! st.previousStepClosed;
        st.fadeIn = ! continuesLegato && (s.fadeConfigured || st.customShapeOn);
        st.volumeGlide = smoothingOn && ! st.fadeIn;
        st.rampOutCaptured = false;

        layOutStep();
    }

    // The current step's lengths in samples at the call's tempo. A step keeps
    // its musical length: when the tempo changes inside it, its gate still
    // closes where its fraction of the step ends.
    void layOutStep() noexcept
    {
        const double U = s.samplesPerStep;
        st.samplesPerStep = U;
        const bool shortGate = st.currentGate < 0.999f;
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

        st.fadeInRate = 1.0 / std::max(st.fadeInSamples, 1.0);
        st.fadeOutRate = 1.0 / std::max(st.gateSamples - st.fadeOutStart, 1.0);
        st.attackRate = 1.0 / std::max(U, 1.0);
        const double sustainStart = st.fadeIn ? st.attackEnd : 0.0;
        const double sustainEnd = st.closeAtStepEnd ? st.releaseStart : st.gateSamples;
        st.sustainRate = sustainEnd > sustainStart ? 1.0 / (sustainEnd - sustainStart) : 0.0;
        st.releaseRate = 1.0 / st.releaseLength;
    }

    // While gliding, the output moves from the last gain toward the rendered
    // one by at most one minimum-fade step per sample; the glide ends at the
    // first sample the rendered gain is within that step. True when it
    // changed a gain.
    bool glide(float* gains, int count) noexcept
    {
        const float most = static_cast<float>(1.0 / std::max(1.0, s.minFade));
        float previous = st.lastOutput;
        for (int i = 0; i < count; ++i)
        {
            const float rendered = gains[i];
            if (rendered >= previous - most && rendered <= previous + most)
            {
                st.gliding = false;
                return i > 0;
            }
            previous = rendered < previous ? previous - most : previous + most;
            gains[i] = previous;
        }
        return true;
    }

    // Fades of a step without a custom shape; where a short gate makes the
    // fade-in and the fade-out overlap, the lower of the two wins.
    float fadeEnvelope(double t, bool tailEnabled) const noexcept
    {
        if (t >= st.gateSamples)
            return 0.0f;

        float value = 1.0f;
        if (st.fadeIn && t < st.fadeInSamples)
            value = fadeCurve(static_cast<float>(std::clamp(t * st.fadeInRate, 0.0, 1.0)), s.fadeInCurve);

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
} // namespace
