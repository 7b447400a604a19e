// The host transport turned into step and pattern cycle, and every write of
// the processor's own slot that needs the processor.

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"
#include "shared/pattern/TransportSteps.h"

#include <cmath>

void CorvaneMainProcessor::updateTransport(const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (! position.getIsPlaying())
    {
        model.currentStep = 0;
        model.playing = false;
        return;
    }

    model.playing = true;

    const auto ppqPosition = position.getPpqPosition();
    if (! ppqPosition.hasValue() || ! position.getBpm().hasValue())
        return;

    // A host (or a count that is being resized) may hand over values no step
    // can be derived from: then step and cycle stay as they were.
    const double ppq = *ppqPosition;
    const std::int32_t n = model.numSteps;
    const double stepBeats = model.getStepLengthBeats();
    if (! std::isfinite(ppq) || n <= 0 || ! std::isfinite(stepBeats) || stepBeats <= 0.0)
        return;

    // The rule every gate plays by, so what the sequencer shows is what they play.
    const auto lane = LaneSteps::of(n, model.packedRowLoop.load());
    const auto globalStep = globalStepAt(ppq, stepBeats);
    const std::int32_t step = lane.stepAt(globalStep);
    const auto cycle = lane.cycleAt(globalStep);
    model.patternCycle = cycle;

    const int index = claim.getSlotIndex();
    if (auto* b = block.load(std::memory_order_acquire); b != nullptr && isSlotIndex(index))
        linkStore(b->slots[index].currentCycle, static_cast<std::int32_t>(cycle));

    model.currentStep = step;
}

void CorvaneMainProcessor::publishSlotState(SequencerSlot& slot) noexcept
{
    if (publishBusy.exchange(1) == 1)
        return; // the other publisher writes the same; the next callback or tick makes up for it

    // Read before the model: a change made from here on moves the revision
    // past the one recorded below, so the next publish writes it.
    const auto revision = model.currentPublishRevision();
    const auto inUse = linkLoad(slot.inUse);
    const auto epoch = linkLoad(slot.epoch);

    // A claim, a reset or another sequencer's claim of the slot since the
    // last publish means the slot no longer holds it: everything is written
    // again, the snapshot included.
    auto& last = publishedSlot;
    const bool sameClaim = last.slot == &slot && last.inUse == inUse && last.epoch == epoch;

    if (! sameClaim || last.revision != revision)
    {
        if (! sameClaim)
            publishedRandomizer.valid = false;

        // A snapshot that could not be written leaves no record, so the next
        // publish writes the whole slot again.
        if (writeSlotState(slot, publishedRandomizer, ! sameClaim))
            last = { &slot, inUse, epoch, revision };
        else
            last = {};
    }

    publishBusy.store(0);
}

bool CorvaneMainProcessor::writeSlotState(SequencerSlot& slot, PublishedRandomizer& cache, bool withReserved) noexcept
{
    publishSettingsAndRows(slot, model, antiClickFadeSamples.load());
    if (withReserved)
        publishReservedOnes(slot);
    return publishRandomizerSnapshot(slot, model, cache);
}

void CorvaneMainProcessor::publishRowLane()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    if (autoRowsActive(model))
        publishRowOverrides(*slot, model, claim.currentCycle());
    else
        publishStepRows(*slot, model);
}

void CorvaneMainProcessor::publishEditedStep(int step)
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr || ! isStoredStep(step))
        return;

    const auto index = static_cast<std::size_t>(step);
    const std::int32_t v = model.rowSteps[index].activeRow;

    if (model.cellLocks[index])
        publishLockedStep(*slot, step, v);
    else if (! autoRowsActive(model))
        publishStepRow(*slot, step, v);
    else
        publishStepOverride(*slot, model, step, claim.currentCycle());
}

void CorvaneMainProcessor::publishStepCounts()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    linkStore(slot->numSteps, static_cast<std::int32_t>(model.rowLane.size()));
    linkStore(slot->numGateSteps, static_cast<std::int32_t>(model.gateLane.size()));
    linkStore(slot->numVolumeSteps, static_cast<std::int32_t>(model.volumeLane.size()));
    linkStore(slot->stepLengthBeats, model.getStepLengthBeats());
    model.markPublishedChange(); // the next publish writes the model's counts and the pattern length again
}

void CorvaneMainProcessor::setBypassAllSends(bool bypass)
{
    model.bypassAllSends = bypass;
    model.markPublishedChange();
    if (auto* slot = claim.ownSlot())
        linkStore(slot->bypassAllSends, bypass ? 1 : 0);
    notifyNonParameterStateChange("Bypass tracks");
}
