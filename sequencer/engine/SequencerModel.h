#pragma once

// The sequencer's whole pattern: three step lanes over 128-step stores, the
// rows in play, per-row settings, locks, loops, fades, envelope, randomiser
// settings and grid step. Plain data with its operations; it knows nothing of
// the shared block, the host or the editor.
//
// Threads: the message thread runs every operation not marked otherwise; the
// randomiser settings, switches, fades and grid step may be set from any
// thread (the audio thread applies automation), and the audio thread runs the
// transport operations. Readers on every thread go through fields(): the
// audio thread reads the counts, packed loop words, row-list mirror,
// probabilities, per-row arrays and scalar settings. Every member that
// crosses threads is an atomic, so readers see whole values (a set of members
// may be mid-update). The lane vectors and the row list change size and
// belong to the message thread only.

#include "shared/link/SharedLinkBlock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// An atomic that copies by value, so step records can live in vectors and be
// assigned as a whole; every write is one atomic exchange.
template <typename T>
class CopyableAtomic
{
public:
    constexpr CopyableAtomic(T initial = T {}) noexcept : value(initial) {}
    CopyableAtomic(const CopyableAtomic& other) noexcept : value(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) noexcept { return *this = other.load(); }
    CopyableAtomic& operator=(T newValue) noexcept
    {
        value.exchange(newValue);
        return *this;
    }

    T load() const noexcept { return value.load(); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> value;
};

// One step of the row lane: 0 = silence, 1..64 = row index + 1.
struct RowStepData
{
    CopyableAtomic<std::int32_t> activeRow { 0 };
    bool wasTouched = false; // the stored row of this step is meaningful
};

struct GateStepData
{
    CopyableAtomic<float> gateLength { 1.0f };
};

struct VolumeStepData
{
    CopyableAtomic<float> volume { 1.0f };
};

inline float stepValue(const GateStepData& step) noexcept { return step.gateLength; }
inline float stepValue(const VolumeStepData& step) noexcept { return step.volume; }

struct LoopRange
{
    std::int32_t start = 0;
    std::int32_t length = 0;
};

// The loop of one lane, as set; computeLoopRange gives its effective range.
struct MiniLoop
{
    std::int32_t start = 0;
    std::int32_t length = 16;
    bool active = false;
    bool tracksFullPattern = true; // follows every resize to start 0 and the lane length
    bool overflow = false;         // may run past the lane's end and wrap to step 0
    std::int32_t linkMask = 0;     // 1 rows, 2 gates, 4 volumes; never the lane's own bit

    LoopRange computeLoopRange(std::int32_t laneLength) const noexcept;
};

// The slot's mini-loop word (layout in SharedLinkBlock.h).
std::uint32_t packLoopWord(const MiniLoop& loop, std::int32_t laneLength) noexcept;

using RowStepStore = std::array<RowStepData, kMaxSteps>;
using GateStepStore = std::array<GateStepData, kMaxSteps>;
using VolumeStepStore = std::array<VolumeStepData, kMaxSteps>;

// Lane counts are kept within what the stores hold and never reach 0, since
// readers take steps modulo the count.
inline std::int32_t clampLaneCount(std::int64_t count) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 1, kMaxSteps));
}

// The shared resize of the value lanes. The lane's entries go back into the
// store; when the lane grows, new steps whose stored value `isDefault` accepts
// take `defaultValue(store, oldSize)`, so edited steps come back as they were.
template <typename Step, typename DefaultValue, typename IsDefault>
void resizeStepLane(std::vector<Step>& lane, std::array<Step, kMaxSteps>& store, std::int32_t count,
                    DefaultValue&& defaultValue, IsDefault&& isDefault)
{
    const auto n = static_cast<std::size_t>(clampLaneCount(count));
    const auto m = std::min(lane.size(), store.size());

    std::copy_n(lane.begin(), m, store.begin());

    if (n > m)
    {
        const Step fill = defaultValue(std::as_const(store), static_cast<std::int32_t>(m));
        for (auto i = m; i < n; ++i)
            if (isDefault(std::as_const(store[i])))
                store[i] = fill;
    }

    lane.resize(n);
    std::copy_n(store.begin(), n, lane.begin());
}

class SequencerModel
{
public:
    SequencerModel();
    ~SequencerModel();

    SequencerModel(const SequencerModel&) = delete;
    SequencerModel& operator=(const SequencerModel&) = delete;

    // Everything the model holds. Readers get it through fields(): through a
    // const reference an atomic can only be loaded, so a reader on any thread
    // sees whole values and never writes; every write is an operation below.
    struct Fields
    {
        // Message thread only: the lane vectors, the row list, the stores,
        // the plain arrays, loops, locked-step snapshot and envelope shape.
        // Any thread: the atomics.
        std::vector<RowStepData> rowLane;
        std::vector<GateStepData> gateLane;
        std::vector<VolumeStepData> volumeLane;
        std::atomic<std::int32_t> numSteps { 16 };
        std::atomic<std::int32_t> numGateSteps { 16 };
        std::atomic<std::int32_t> numVolumeSteps { 16 };

        std::vector<std::int32_t> rowList { 0 };
        std::array<std::atomic<std::int32_t>, kNumRowValues> rowListMirror {}; // for the audio thread
        std::atomic<std::int32_t> rowListMirrorCount { 1 };

        RowStepStore rowSteps {};
        GateStepStore gateSteps {};
        VolumeStepStore volumeSteps {};

        // Fixed size for the model's lifetime, so real-time readers may index them.
        std::array<std::atomic<float>, kNumRowValues> rowProbabilities {};
        std::array<std::atomic<float>, kNumRowValues> repeatProbabilities {};
        std::array<float, kMaxRows> rowGains {};

        std::atomic<std::int32_t> currentStep { 0 };
        std::atomic<bool> playing { false };

        std::array<std::atomic<float>, kMaxRows> rowVolumes {};
        std::array<std::atomic<bool>, kMaxRows> rowMutes {};
        std::atomic<std::int32_t> soloRow { -1 }; // negative: none; else the soloed row value
        std::array<std::atomic<bool>, kMaxRows> rowExcluded {};
        std::atomic<bool> bypassAllSends { false };

        MiniLoop rowLoop, gateLoop, volumeLoop;
        std::atomic<std::uint32_t> packedRowLoop { 0x1000 };
        std::atomic<std::uint32_t> packedGateLoop { 0x1000 };
        std::atomic<std::uint32_t> packedVolumeLoop { 0x1000 };

        std::array<std::atomic<bool>, kNumRowValues> rowLocks {}; // by row value; 0 is silence
        std::array<bool, kMaxSteps> cellLocks {};
        std::array<bool, kMaxSteps> gateStepLocks {};
        std::array<bool, kMaxSteps> volumeStepLocks {};

        std::atomic<float> fadeInNorm { 0.05f };
        std::atomic<float> fadeOutNorm { 0.1f };
        std::atomic<float> requestedFadeIn { 0.0f };
        std::atomic<float> requestedFadeOut { 0.0f };
        std::atomic<float> fadeInCurve { 0.5f };
        std::atomic<float> fadeOutCurve { 0.5f };
        std::atomic<bool> legatoMode { true };
        std::atomic<float> releaseSteps { 0.0f };
        EnvelopeShape envelopeShape {};
        std::atomic<std::int32_t> envelopeRevision { 1 };
        std::atomic<float> volumeSmoothingSeconds { 0.0f };

        std::atomic<float> gateRangeMin { 0.0f };
        std::atomic<float> gateRangeMax { 1.0f };
        std::atomic<float> volumeRangeMin { 0.0f };
        std::atomic<float> volumeRangeMax { 1.0f };
        std::atomic<float> randomizeGateBias { 0.5f };
        std::atomic<float> randomizeGateSpread { 0.0f };
        std::atomic<float> randomizeVolumeBias { 0.5f };
        std::atomic<float> randomizeVolumeSpread { 0.0f };

        std::atomic<std::uint32_t> rowSeed { 0 };
        std::atomic<std::uint32_t> gateSeed { 0 };
        std::atomic<std::uint32_t> volumeSeed { 0 };
        std::atomic<std::uint32_t> patternCycle { 0 };

        // Per step, a row value (1..64) the step keeps through row randomisation; 0 none.
        std::array<std::int32_t, kMaxSteps> lockedStepSnapshot {};

        std::atomic<bool> autoRandomize { false };
        std::atomic<bool> autoRandomizeGate { false };
        std::atomic<bool> autoRandomizeVolume { false };
        std::atomic<bool> rowsLocked { false };
        std::atomic<bool> gatesLocked { false };
        std::atomic<bool> volumesLocked { false };
        std::atomic<bool> allowRepeats { false };
        std::atomic<bool> includeSilence { true };
        std::atomic<bool> linkNumSteps { true };
        std::atomic<std::int32_t> gridResolution { 2 };
        std::atomic<std::int32_t> gridModifier { 0 }; // 0 straight, 1 "Triplet", 2 "Dotted"
    };

    const Fields& fields() const noexcept { return stored; }

    // ---- lane lengths, loops and step length ----
    void setNumSteps(std::int32_t count);
    void setNumGateSteps(std::int32_t count);
    void setNumVolumeSteps(std::int32_t count);
    void setLinkNumSteps(bool on, std::int32_t count);
    void setLinkNumStepsFlag(bool on) noexcept; // the link alone: no lane is resized
    void syncRowLane();
    void updatePackedLoopRanges() noexcept;
    double getStepLengthBeats() const noexcept; // audio thread too

    // ---- row steps (published by the caller's publish of the row lane) ----
    void setStepRow(std::int32_t step, std::int32_t row);
    void clearAllSteps() noexcept;
    void fillAllSteps(std::int32_t row) noexcept;
    // Steps after `step` repeat steps 0..step; nothing outside the lane.
    void loopRowsFrom(std::int32_t step);
    // Unlocked steps whose row is not a locked row become silence.
    void clearUnlockedRows();
    // Unlocked steps on `rowValue` become silence.
    void clearRowSteps(std::int32_t rowValue);
    // The lane's steps take the rows given (clamped to 0..64), as touched.
    void freezeRows(const std::array<std::int32_t, kMaxSteps>& shown);

    // ---- locks and rows ----
    bool toggleCellLock(std::int32_t step) noexcept;                    // the new state; false outside the store
    std::array<bool, kMaxSteps> clearCellLocks() noexcept;              // the locks as they were
    void setRowExcluded(std::int32_t rowIndex, bool excluded) noexcept; // rowIndex 0..63
    void resetRepeatProbabilities() noexcept;
    void setRowList(const std::vector<std::int32_t>& rows);

    // ---- row values read safely: false for anything outside the range ----
    bool isRowExcluded(std::int32_t rowValue) const noexcept; // 1..64
    bool isRowLocked(std::int32_t rowValue) const noexcept;   // 0..64 (0 is silence)

    // ---- the row seed, any thread ----
    std::uint32_t advanceRowSeed() noexcept; // the next row seed, stored and returned

    // ---- a host parameter's setting by its member (ParameterTable.h), any thread ----
    template <typename T>
    void setSetting(std::atomic<T> Fields::*member, T value) noexcept
    {
        stored.*member = value;
        markPublishedChange();
    }
    // One end of a range, held against the other end's current value.
    void setRangeEnd(std::atomic<float> Fields::*end, std::atomic<float> Fields::*otherEnd, bool isMinimum,
                     float value) noexcept;
    // Both ends at once: the maximum is raised to the minimum.
    void setRange(std::atomic<float> Fields::*minimum, std::atomic<float> Fields::*maximum, float low,
                  float high) noexcept;

    // ---- switches, any thread ----
    void setAutoRandomize(bool on) noexcept;
    void setAutoRandomizeGate(bool on) noexcept;
    void setAllowRepeats(bool on) noexcept;
    void setIncludeSilence(bool on) noexcept;
    void setBypassAllSends(bool on) noexcept;

    // ---- fades, with their sum rule, any thread ----
    void setFadeIn(float value) noexcept;
    void setFadeOut(float value) noexcept;

    // ---- transport, audio thread: never published through the revision ----
    void setPlaying(bool on) noexcept;
    void stopTransport() noexcept; // step 0, not playing
    void setPatternCycle(std::uint32_t cycle) noexcept;
    void setCurrentStep(std::int32_t step) noexcept;

    // ---- randomiser, clear and fill ----
    void randomizeRows(bool includeSilenceNow, bool allowRepeatsNow, std::uint32_t cycle);
    void randomizeGates(std::uint32_t cycle) noexcept;
    void randomizeVolumes(std::uint32_t cycle) noexcept;

    // ---- state tree ----
    juce::ValueTree saveToValueTree() const;
    void loadFromValueTree(const juce::ValueTree& tree);

    // ---- what the whole-slot publish copies: its revision ----
    // Moved on after every change of a member that the processor's slot
    // publish copies (lane counts, grid step, fades and curves, legato,
    // release, smoothing, ranges, loop words, the per-row arrays and solo,
    // bypass, and everything its randomiser snapshot and per-cycle flags are
    // built from), so that the audio thread rewrites those slot words only
    // after a change. Every operation that writes a published member marks
    // the revision after the write; the publisher marks its own inputs. Any
    // thread; the write comes first, so a publish that sees the new revision
    // also sees the new value.
    void markPublishedChange() noexcept { publishRevision.fetch_add(1, std::memory_order_acq_rel); }
    std::uint32_t currentPublishRevision() const noexcept { return publishRevision.load(std::memory_order_acquire); }

private:
    // Tests write fields that only a state load sets, and states that no
    // operation reaches (tests/support).
    friend struct SequencerModelTestAccess;

    void resizeGateLane(std::int32_t count);
    void resizeVolumeLane(std::int32_t count);
    void updateCounts() noexcept;
    void replaceEnvelopeShape(const EnvelopeShape& shape) noexcept;
    std::int32_t keptRow(std::int32_t rowValue) const noexcept;

    Fields stored;

    // Behind markPublishedChange and currentPublishRevision.
    std::atomic<std::uint32_t> publishRevision { 0 };
};

inline constexpr float kDefaultRepeatProbability = 0.7f;
inline constexpr float kMaxReleaseSteps = 4.0f;
inline constexpr float kMaxVolumeSmoothingSeconds = 10.0f;
inline constexpr std::uint32_t kSeedModulus = 10000;

// Rows are regenerated per cycle while auto rows are on and not locked.
inline bool autoRowsActive(const SequencerModel& model) noexcept
{
    return model.fields().autoRandomize && ! model.fields().rowsLocked;
}

// A step of the 128-step stores.
inline bool isStoredStep(std::int32_t step) noexcept { return step >= 0 && step < kMaxSteps; }

// A step of the row lane as the message thread edits it.
inline bool isLaneStep(const SequencerModel& model, std::int32_t step) noexcept
{
    return step >= 0 && static_cast<std::size_t>(step) < model.fields().rowLane.size();
}
