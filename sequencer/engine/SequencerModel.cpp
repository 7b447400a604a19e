#include "SequencerModel.h"

#include "shared/pattern/PatternMath.h"

#include <cmath>

namespace
{
// Fades and other unit values that arrive as NaN fall back to 0, never through.
float unitValue(float value) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}
} // namespace

SequencerModel::SequencerModel()
{
    clearEnvelopeShape(envelopeShape);
    normaliseEnvelopeShape(envelopeShape); // the invalid point count becomes the default shape

    rowLane.resize(16);
    gateLane.resize(16);
    volumeLane.resize(16);
    std::copy(rowLane.begin(), rowLane.end(), rowSteps.begin());
    std::copy(gateLane.begin(), gateLane.end(), gateSteps.begin());
    std::copy(volumeLane.begin(), volumeLane.end(), volumeSteps.begin());

    for (auto& p : rowProbabilities)
        p = 1.0f;
    for (auto& p : repeatProbabilities)
        p = kDefaultRepeatProbability;
    for (auto& v : rowVolumes)
        v = 1.0f;

    juce::Random random;
    random.setSeedRandomly();
    rowSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
    gateSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
    volumeSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
}

SequencerModel::~SequencerModel() = default;

void SequencerModel::setStepRow(std::int32_t step, std::int32_t row)
{
    if (step < 0 || static_cast<std::size_t>(step) >= rowLane.size())
        return;

    const auto v = std::clamp(row, 0, kMaxRows);
    rowLane[static_cast<std::size_t>(step)] = RowStepData { v, true };
    rowSteps[static_cast<std::size_t>(step)] = RowStepData { v, true };

    // A step given a locked row keeps it through row randomisation.
    if (step < kMaxSteps)
        lockedStepSnapshot[static_cast<std::size_t>(step)] = (v >= 1 && rowLocks[static_cast<std::size_t>(v)]) ? v : 0;
}

bool SequencerModel::isRowExcluded(std::int32_t rowValue) const noexcept
{
    return rowValue >= 1 && rowValue <= kMaxRows && rowExcluded[static_cast<std::size_t>(rowValue - 1)];
}

bool SequencerModel::isRowLocked(std::int32_t rowValue) const noexcept
{
    return rowValue >= 0 && rowValue <= kMaxRows && rowLocks[static_cast<std::size_t>(rowValue)];
}

namespace
{
// The fade set last wins; the other is shortened only as far as the sum rule
// needs and returns to its requested length when the winner shrinks again.
void setFadeWithSumRule(float value, std::atomic<float>& requested, std::atomic<float>& effective,
                        const std::atomic<float>& otherRequested, std::atomic<float>& otherEffective) noexcept
{
    const float a = unitValue(value);
    requested = a;
    effective = a;
    const float other = otherRequested;
    otherEffective = other + a > 1.0f ? 1.0f - a : other;
}
} // namespace

void SequencerModel::setFadeIn(float value) noexcept
{
    setFadeWithSumRule(value, requestedFadeIn, fadeInNorm, requestedFadeOut, fadeOutNorm);
    markPublishedChange();
}

void SequencerModel::setFadeOut(float value) noexcept
{
    setFadeWithSumRule(value, requestedFadeOut, fadeOutNorm, requestedFadeIn, fadeInNorm);
    markPublishedChange();
}

void SequencerModel::setRowList(const std::vector<std::int32_t>& rows)
{
    rowList = rows;

    const auto count = std::min<std::size_t>(rows.size(), kNumRowValues);
    for (std::size_t i = 0; i < count; ++i)
        rowListMirror[i] = rows[i];
    rowListMirrorCount = static_cast<std::int32_t>(count);
    markPublishedChange();
}
