// The edits the editor makes: each changes the model, mirrors the change
// into the slot at once and tells the host once (an empty reason: not at all).

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"
#include "shared/pattern/PatternMath.h"

namespace
{
std::int32_t keptRow(const SequencerModel& model, std::int32_t rowValue) noexcept
{
    return rowValue >= 1 && rowValue <= kMaxRows && model.rowLocks[static_cast<std::size_t>(rowValue)] ? rowValue : 0;
}
} // namespace

void CorvaneMainProcessor::setRowExcluded(int row, bool excluded)
{
    if (claim.getSlotIndex() < 0 || ! isRowIndex(row))
        return;

    model.rowExcluded[static_cast<std::size_t>(row)] = excluded;
    model.markPublishedChange();
    if (auto* slot = claim.ownSlot())
        linkStore(slot->rows[row].excluded, excluded ? 1 : 0);

    if (excluded && autoRowsActive(model))
    {
        model.randomizeRows(model.includeSilence, model.allowRepeats, model.patternCycle);
        publisher.publishStepCounts();
    }

    notifyNonParameterStateChange("Exclude row");
}

void CorvaneMainProcessor::loopSequenceFrom(int step)
{
    if (isLaneStep(model, step))
    {
        // Sources are steps 0..step, which the copy never changes.
        const int loopLength = step + 1;
        for (int i = loopLength; i < kMaxSteps; ++i)
        {
            const auto index = static_cast<std::size_t>(i);
            if (model.cellLocks[index])
                continue;

            const std::int32_t v = model.rowSteps[static_cast<std::size_t>(i % loopLength)].activeRow;
            model.rowSteps[index] = RowStepData { v, true };
            model.lockedStepSnapshot[index] = keptRow(model, v);
        }
        model.syncRowLane();
    }

    publisher.publishRowLane();
    notifyNonParameterStateChange("Loop sequence from here");
}

void CorvaneMainProcessor::randomizePattern()
{
    if (model.rowsLocked)
        return;

    model.rowSeed = triple32(model.rowSeed + 1u) % kSeedModulus;
    model.markPublishedChange();
    parameters.setSeedParameter(ParameterIndex::rowSeed, model.rowSeed);

    model.randomizeRows(model.includeSilence, model.allowRepeats, model.patternCycle);

    if (auto* slot = claim.ownSlot())
    {
        publishStepRows(*slot, model);
        // The gates move to the new pattern at once instead of keeping this cycle's rows.
        if (autoRowsActive(model))
            clearCycleOverrides(*slot);
    }

    notifyNonParameterStateChange("Randomize pattern");
}

void CorvaneMainProcessor::clearStepLocks(const juce::String& reason)
{
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);

    const auto wasLocked = model.cellLocks;
    model.cellLocks.fill(false);

    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    const bool perCycle = autoRowsActive(model);
    const auto cycle = claim.currentCycle();

    writeStepOverrides(*slot, [&](StepOverrideBlock& overrides) {
        for (int i = 0; i < kMaxSteps; ++i)
        {
            auto& record = overrides.rowLane[i];
            if (! wasLocked[static_cast<std::size_t>(i)]
                || linkLoad(record.mode) != static_cast<std::uint8_t>(StepOverrideMode::Fixed))
                continue;

            // Unlocked steps keep their row for the rest of this cycle while
            // rows are regenerated, and follow the pattern otherwise.
            linkStore(record.avoidedRow, 0);
            linkStore(record.mode, static_cast<std::uint8_t>(perCycle ? StepOverrideMode::FixedForCycle
                                                                      : StepOverrideMode::Generated));
            linkStore(record.cycle, perCycle ? cycle : 0);
        }
    });
}

void CorvaneMainProcessor::toggleStepLock(int step, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);

    const auto index = static_cast<std::size_t>(step);
    const bool nowLocked = ! model.cellLocks[index];
    model.cellLocks[index] = nowLocked;

    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    const std::int32_t v = model.rowSteps[index].activeRow;
    if (nowLocked)
        writeStepOverride(*slot, step, StepOverrideMode::Fixed, v, 0);
    else if (autoRowsActive(model))
        writeStepOverride(*slot, step, StepOverrideMode::FixedForCycle, v, claim.currentCycle());
    else
        writeStepOverride(*slot, step, StepOverrideMode::Generated, 0, 0);
}

void CorvaneMainProcessor::publishRowLaneAndNotify(const juce::String& reason)
{
    publisher.publishRowLane();
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);
}

void CorvaneMainProcessor::clearPattern(const juce::String& reason)
{
    clearStepLocks({});
    model.clearAllSteps();
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearUnlockedRows(const juce::String& reason)
{
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        if (model.cellLocks[i])
            continue;

        const std::int32_t v = model.rowSteps[i].activeRow;
        if (v < 0 || v > kMaxRows || ! model.rowLocks[static_cast<std::size_t>(v)])
            model.rowSteps[i] = RowStepData { 0, true };
    }

    model.syncRowLane();
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearRowSteps(int rowValue, const juce::String& reason)
{
    for (std::size_t i = 0; i < kMaxSteps; ++i)
        if (! model.cellLocks[i] && model.rowSteps[i].activeRow == rowValue)
            model.rowSteps[i] = RowStepData { 0, true };

    model.syncRowLane();
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::fillRow(int rowValue, const juce::String& reason)
{
    model.fillAllSteps(rowValue);
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearStep(int step, const juce::String& reason)
{
    setStepRow(step, 0, reason);
}

void CorvaneMainProcessor::toggleStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    std::int32_t value = std::clamp(rowValue, 0, kMaxRows);
    if (isLaneStep(model, step) && value == model.rowLane[static_cast<std::size_t>(step)].activeRow)
        value = 0;

    setStepRow(step, value, reason);
}

void CorvaneMainProcessor::setStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    model.setStepRow(step, rowValue);
    publisher.publishEditedStep(step);
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);
}

void CorvaneMainProcessor::resetRepeatProbabilities()
{
    for (auto& p : model.repeatProbabilities)
        p = kDefaultRepeatProbability;
    model.markPublishedChange();
}

void CorvaneMainProcessor::setBypassAllSends(bool bypass)
{
    model.bypassAllSends = bypass;
    model.markPublishedChange();
    if (auto* slot = claim.ownSlot())
        linkStore(slot->bypassAllSends, bypass ? 1 : 0);
    notifyNonParameterStateChange("Bypass tracks");
}
