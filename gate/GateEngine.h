#pragma once

// The gate engine: turns one row of a sequencer slot's pattern into a gain
// per sample, in time with the gate's own host transport, with fades, legato,
// volume smoothing, an optional custom envelope shape and release tails.
// Audio thread only: no allocation, no lock, no system call. The slot is read
// through the block-access helpers (single words in place, the envelope shape
// through its sequence counter, the pattern blocks through the snapshot cache).
// Nothing here depends on JUCE.

#include "shared/link/SharedLinkBlock.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/pattern/TransportSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Longest chunk the gate processor hands to renderGateGain.
inline constexpr int kMaxGateChunk = 8192;

// The custom shape is sampled at x = j / kShapeTableIntervals, j = 0..kShapeTableIntervals.
inline constexpr int kShapeTableIntervals = 1024;

// Tempo outside 1..kMaxGateTempo BPM is not music: below 1 (or not finite) the
// gate plays at kDefaultGateTempo, above the ceiling at the ceiling.
inline constexpr double kDefaultGateTempo = 120.0;
inline constexpr double kMaxGateTempo = 100000.0;

// The transport one call renders at: where it starts and how fast it moves.
struct GateTransport
{
    double ppqPosition = 0.0;       // quarter notes at the first sample (0 when the host gives none)
    double bpm = kDefaultGateTempo; // the tempo the position moves at (120 when the host gives none)
    bool isPlaying = true;          // false: the transport stands still and the position with it
};

// Finite position (else 0) and a tempo within 1..kMaxGateTempo (else 120, or the ceiling).
GateTransport sanitiseTransport(const GateTransport& transport) noexcept;

// The sanitised transport `offsetSamples` after the block's first sample: the
// processor renders a block in chunks, each starting at the position of its
// own first sample, moved on at the same tempo the engine renders at.
GateTransport transportAtSample(const GateTransport& blockStart, double sampleRate,
                                std::int64_t offsetSamples) noexcept;

// The gate's own clock. Hosts report a position per block that is rounded,
// or that follows a tempo ramp while the reported tempo stands still; a gate
// that took each report as it stands would jump at every block. While the
// host plays on, the clock moves on from where the previous block ended, at
// the tempo the reported positions really move at, and glides toward them
// over a few tens of milliseconds; it takes the host's position only on a
// real jump (a loop, a locate) and the host's tempo when the reported tempo
// changes.
struct GateClock
{
    bool running = false;  // a block has set the clock since the last reset or standstill
    double position = 0.0; // where the next block starts, quarter notes
    double rate = 0.0;     // quarter notes per sample the host's positions move at
    double hostBpm = 0.0;  // the tempo the host reported for the previous block
    double sampleRate = 0.0;
};

// A reported position further than this from where the clock stands is a jump.
inline constexpr double kClockJumpSeconds = 0.01;
// The clock takes out a difference from the reported positions over this time,
inline constexpr double kClockGlideSeconds = 0.025;
// and learns the rate the positions move at over this one.
inline constexpr double kClockLearnSeconds = 0.04;

// The transport to render one host block of `numSamples` at, from what the
// host reported for it. A stopped transport passes as it stands.
GateTransport followHostTransport(GateClock& clock, const GateTransport& host, double sampleRate,
                                  int numSamples) noexcept;

// The slot's words that shape a call (and the call's sample rate and minimum
// fade), as read: compared whole, so the struct has no padding.
struct GateSlotWords
{
    double stepLengthBeats = 0.0;
    double sampleRate = 0.0;
    std::int32_t numSteps = 0, numGateSteps = 0, numVolumeSteps = 0;
    std::uint32_t rowLoopWord = 0, gateLoopWord = 0, volumeLoopWord = 0;
    std::int32_t legatoMode = 0;
    std::int32_t minFadeSamples = 0;
    float volumeSmoothingSeconds = 0.0f;
    float stepFadeIn = 0.0f, stepFadeOut = 0.0f, releaseSteps = 0.0f;
    float stepFadeInCurve = 0.0f, stepFadeOutCurve = 0.0f;
    float gateRangeMin = 0.0f, gateRangeMax = 0.0f, volumeRangeMin = 0.0f, volumeRangeMax = 0.0f;
};
static_assert(sizeof(GateSlotWords) == 2 * sizeof(double) + 18 * 4, "no padding");

// What the engine makes of those words before the tempo comes in: counts and
// loops, lengths and levels made safe to compute with.
struct GateSlotSettings
{
    bool playable = false; // a step count in 1..128 and a usable step length
    LaneSteps rows, gates, volumes;
    double stepBeats = 0.0;    // L, within what a sequencer can publish
    double stepsPerBeat = 0.0; // R = 1 / L
    bool legato = false;
    double smoothing = 0.0;      // samples; on when above 0
    double smoothingRate = 0.0;  // 1 / smoothing, 0 when off
    bool fadeConfigured = false; // fade-in steps above 0 or a minimum fade
    float fadeInSteps = 0.0f;
    float fadeOutSteps = 0.0f;
    float releaseSteps = 0.0f;
    float fadeInCurve = 0.5f;
    float fadeOutCurve = 0.5f;
    float gateMin = 0.0f, gateMax = 1.0f;
    float volumeMin = 0.0f, volumeMax = 1.0f;
    double minFade = 0.0;
    double minFadeRate = 0.0; // 1 / minFade, 0 when there is none
};

// Everything the engine remembers between calls that a reset returns to its
// defaults. Step positions are absolute step numbers, floor(position / step
// length), so a change of step count or row loop never begins a step by itself.
struct GateEnvelopeTracking
{
    static constexpr std::int64_t kNoStep = INT64_MIN;

    GateClock clock;                      // the processor's, per host block
    std::int32_t lastRow = -1;            // row value of the last sample (after the silent-step rule)
    float lastGate = 1.0f;                // gate length of the last sample's step
    std::int64_t lastStepIndex = kNoStep; // absolute step number of the last sample
    double nextPosition = 0.0;            // where the last call ended: a call that starts elsewhere jumped
    bool fadeIn = false;
    bool previousStepClosed = false;
    // After a reset the gate stands at the level of the step it meets: 0 for
    // another row's step, whatever the step gives for its own.
    float envelope = 0.0f;
    std::int32_t currentRow = 0;
    float currentGate = 1.0f;
    float currentVolume = 1.0f;
    bool closeAtStepEnd = false;
    double gateSamples = 0.0;
    double fadeOutStart = 0.0;
    double fadeInSamples = 0.0;
    double samplesPerStep = 0.0; // the tempo the step's lengths in samples are laid out for
    float previousVolume = 1.0f;
    float lastVolume = 1.0f;
    bool volumeGlide = false;
    bool volumeRampOut = false;
    double rampOutStart = 0.0;
    bool rampOutCaptured = false;
    float rampOutLevel = 1.0f;
    std::uint32_t shapeCounterSeen = 0xFFFFFFFFu;
    double attackEnd = 0.0;
    double releaseStart = 0.0;
    double releaseLength = 1.0;
    double releaseSamples = 0.0;
    // Reciprocals of the step's fade lengths (each at least one sample), so
    // that no sample divides: the fraction of a fade per sample.
    double fadeInRate = 1.0;
    double fadeOutRate = 1.0;
    double attackRate = 1.0;  // custom shape: the attack runs over the whole step's x
    double sustainRate = 0.0; // custom shape: across the sustain, 0 when it is empty
    double releaseRate = 1.0; // across releaseLength
    double tailRate = 1.0;    // across tailLength
    bool releaseStarted = false;
    bool tailActive = false;
    double tailStart = 0.0;       // tail position of the tail's first sample
    std::int64_t tailSamples = 0; // samples of the tail rendered so far
    double tailLength = 1.0;
    float tailScale = 0.0f;
    float tailLevel = 0.0f; // the level the tail took over; it never rises above it
    float tailValue = 0.0f;
    float lastGateOutput = 0.0f;
    // A jump or a change of tempo re-times the gain: from there the output
    // moves toward it by at most one minimum-fade step per sample, until it
    // has caught up.
    bool gliding = false;
    float lastOutput = 0.0f; // the last gain written
    // The slot's words of the last call and what they gave: the words change
    // only with edits, so most calls reuse them.
    bool slotSettingsRead = false;
    GateSlotWords slotWords;
    GateSlotSettings slotSettings;
};

// One per gate processor. The custom shape survives a reset; the next call
// copies it again because the reset forgets the counter it was copied at.
struct GateEnvelopeState : GateEnvelopeTracking
{
    bool customShapeOn = false;
    float shapeTable[kShapeTableIntervals + 1] {};
    float firstPeakX = 0.0f;
    float lastPeakX = 1.0f;
    // The longest run of table entries at the table's highest level: where
    // the shape holds still, so the engine need not look it up per sample.
    float plateauLevel = 0.0f;
    int plateauFrom = 0;
    int plateauTo = 0;
};

// Writes `count` gains for the row value `targetRow` (linked row + 1; 0 for
// none) of `slot`, starting at `transport`. Whole-chunk answers for unusable
// input: zeros for no slot, a target outside 0..64, a step count outside
// 1..128 or an unusable step length; ones for an unusable sample rate.
// `sharedRows`: the module's row patterns of `slot`, shared with its other
// gates (null: the cache builds its own); the gains are the same either way.
// Returns true when all `count` gains are one value (a hold or a silence
// across the chunk, or a whole-chunk answer), so the caller may apply them
// as one factor; false when they may differ.
bool renderGateGain(float* gains, int count, const GateTransport& transport, double sampleRate,
                    const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                    SlotSnapshotCache& cache, SharedRowPatterns* sharedRows = nullptr) noexcept;

void resetGateEnvelope(GateEnvelopeState& state) noexcept;
void resetSnapshotCache(SlotSnapshotCache& cache) noexcept;

// ---- envelope curves --------------------------------------------------------
// The curves run for every sample, so they are defined here, inline.

// Fills shapeTable, firstPeakX, lastPeakX and the plateau from a normalised shape.
void buildShapeTable(const EnvelopeShape& shape, GateEnvelopeState& state) noexcept;

// Fade of x in 0..1 with curve c: 0 = fast start, 0.5 = linear, 1 = slow start.
// The two halves of the curve range are separate so that loops over many
// samples with one curve can pick theirs once.
inline float fadeCurveFastStart(float x, float c) noexcept // c < 0.5
{
    const float a = 1.0f - x;
    const float a2 = a * a;
    return (1.0f - a2 * a2 * a2) * (1.0f - 2.0f * c) + 2.0f * c * x;
}

inline float fadeCurveSlowStart(float x, float c) noexcept // c >= 0.5
{
    const float b = 2.0f * (c - 0.5f);
    const float x2 = x * x;
    return x2 * x2 * x2 * b + (1.0f - b) * x;
}

inline float fadeCurve(float x, float c) noexcept
{
    return c < 0.5f ? fadeCurveFastStart(x, c) : fadeCurveSlowStart(x, c);
}

// Where x (clamped to 0..1; NaN reads as 0, so it never becomes an index)
// falls in the table, and the entry it starts from.
inline float shapeTablePosition(float x) noexcept
{
    const float clamped = x > 0.0f ? std::min(x, 1.0f) : 0.0f;
    return clamped * static_cast<float>(kShapeTableIntervals);
}

inline int shapeTableIndex(float position) noexcept
{
    return std::min(static_cast<int>(position), kShapeTableIntervals - 1);
}

// Linear interpolation in the table at x (clamped to 0..1).
inline float lookupShapeTable(const float (&table)[kShapeTableIntervals + 1], float x) noexcept
{
    const float p = shapeTablePosition(x);
    const int i = shapeTableIndex(p);
    return table[i] + (table[i + 1] - table[i]) * (p - static_cast<float>(i));
}

// The release tail at x in 0..1: the custom shape after its last peak, or the
// fade-out curve falling from 1 to 0.
inline float releaseTailCurve(const GateEnvelopeState& state, float fadeOutCurve, double x) noexcept
{
    const float a = static_cast<float>(std::clamp(x, 0.0, 1.0));
    if (state.customShapeOn)
        return lookupShapeTable(state.shapeTable, state.lastPeakX + (1.0f - state.lastPeakX) * a);
    return fadeCurve(1.0f - a, fadeOutCurve);
}

// Where the sustain reads the shape, t samples into the step: from the first
// peak to the last as t crosses the sustain.
inline float shapeSustainX(const GateEnvelopeState& state, double t) noexcept
{
    const double sustainStart = state.fadeIn ? state.attackEnd : 0.0;
    const double u = std::clamp((t - sustainStart) * state.sustainRate, 0.0, 1.0);
    return state.firstPeakX + static_cast<float>(u) * (state.lastPeakX - state.firstPeakX);
}

// The custom shape over one step, t samples into it: attack up to the first
// peak, sustain between the peaks, release after the last peak when the step
// closes without a tail, never steeper than the minimum fade (minFadeRate is
// 1 / minimum fade in samples, 0 for none).
inline float customShapeEnvelope(const GateEnvelopeState& state, double t, bool tailEnabled,
                                 double minFadeRate) noexcept
{
    const double gateSamples = state.gateSamples;
    if (t >= gateSamples)
        return 0.0f;

    const bool inAttack = state.fadeIn && t < state.attackEnd;
    const bool inRelease = state.closeAtStepEnd && ! tailEnabled && t >= state.releaseStart;

    float value = 1.0f;
    if (! inAttack && ! inRelease)
        value = lookupShapeTable(state.shapeTable, shapeSustainX(state, t));
    else
    {
        if (inAttack)
            value = lookupShapeTable(state.shapeTable, static_cast<float>(t * state.attackRate));
        if (inRelease)
        {
            const double x = (t - state.releaseStart) * state.releaseRate;
            const float release =
                lookupShapeTable(state.shapeTable, state.lastPeakX + (1.0f - state.lastPeakX) * static_cast<float>(x));
            value = inAttack ? std::min(value, release) : release;
        }
    }

    if (minFadeRate > 0.0)
    {
        if (state.fadeIn)
            value = std::min(value, static_cast<float>(t * minFadeRate));
        if (state.closeAtStepEnd && ! tailEnabled)
            value = std::min(value, static_cast<float>((gateSamples - t) * minFadeRate));
    }
    return value;
}
