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
        model.stopTransport();
        return;
    }

    model.setPlaying(true);

    const auto ppqPosition = position.getPpqPosition();
    if (! ppqPosition.hasValue() || ! position.getBpm().hasValue())
        return;

    // A host (or a count that is being resized) may hand over values no step
    // can be derived from: then step and cycle stay as they were.
    const double ppq = *ppqPosition;
    const std::int32_t n = model.fields().numSteps;
    const double stepBeats = model.getStepLengthBeats();
    if (! std::isfinite(ppq) || n <= 0 || ! std::isfinite(stepBeats) || stepBeats <= 0.0)
        return;

    // The rule every gate plays by, so what the sequencer shows is what they play.
    const auto lane = LaneSteps::of(n, model.fields().packedRowLoop.load());
    const auto globalStep = globalStepAt(ppq, stepBeats);
    const std::int32_t step = lane.stepAt(globalStep);
    const auto cycle = lane.cycleAt(globalStep);
    model.setPatternCycle(cycle);

    const int index = slotIndex;
    if (auto* b = block.load(std::memory_order_acquire); b != nullptr && isSlotIndex(index))
        linkStore(b->slots[index].currentCycle, static_cast<std::int32_t>(cycle));

    model.setCurrentStep(step);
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
    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    if (autoRowsActive(model))
        publishRowOverrides(*slot, model, currentCycle());
    else
        publishStepRows(*slot, model);
}

void CorvaneMainProcessor::publishEditedStep(int step)
{
    auto* slot = ownSlot();
    if (slot == nullptr || ! isStoredStep(step))
        return;

    const auto index = static_cast<std::size_t>(step);
    const std::int32_t v = model.fields().rowSteps[index].activeRow;

    if (model.fields().cellLocks[index])
        publishLockedStep(*slot, step, v);
    else if (! autoRowsActive(model))
        publishStepRow(*slot, step, v);
    else
        publishStepOverride(*slot, model, step, currentCycle());
}

void CorvaneMainProcessor::publishStepCounts()
{
    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    linkStore(slot->numSteps, static_cast<std::int32_t>(model.fields().rowLane.size()));
    linkStore(slot->numGateSteps, static_cast<std::int32_t>(model.fields().gateLane.size()));
    linkStore(slot->numVolumeSteps, static_cast<std::int32_t>(model.fields().volumeLane.size()));
    linkStore(slot->stepLengthBeats, model.getStepLengthBeats());
    model.markPublishedChange(); // the next publish writes the model's counts and the pattern length again
}

void CorvaneMainProcessor::setSequencerColour(std::uint32_t argb)
{
    sequencerColour = argb;
    noteSavedStateChanged();
    if (auto* slot = ownSlot())
        linkStore(slot->colour, argb);
}

void CorvaneMainProcessor::setBypassAllSends(bool bypass)
{
    model.setBypassAllSends(bypass);
    if (auto* slot = ownSlot())
        linkStore(slot->bypassAllSends, bypass ? 1 : 0);
    notifyNonParameterStateChange("Bypass tracks");
}

void CorvaneMainProcessor::setSequencerName(const juce::String& name)
{
    sequencerName = name.isEmpty() ? juce::String("Sequencer") : name;
    noteSavedStateChanged();
    if (auto* slot = ownSlot())
        writeSharedName(*slot, sequencerName);
}

void CorvaneMainProcessor::setSequencerId(std::uint64_t low, std::uint64_t high)
{
    const int index = slotIndex;
    auto* b = getLinkContext().block;
    if (! isSlotIndex(index) || (low == 0 && high == 0) || (low == sequencerId.low && high == sequencerId.high)
        || b == nullptr)
        return;

    ScopedLinkWriterLock lock(b);

    auto& own = b->slots[index];
    if (linkLoad(own.inUse) == 0)
        return;

    for (int i = 0; i < kNumSequencerSlots; ++i)
    {
        const auto& other = b->slots[i];
        if (i != index && linkLoad(other.inUse) != 0 && linkLoad(other.sequencerIdLow) == low
            && linkLoad(other.sequencerIdHigh) == high)
            return; // a live copy holds this id: keep the fresh one
    }

    linkStore(own.sequencerIdLow, low);
    linkStore(own.sequencerIdHigh, high);
    sequencerId = { low, high };
    noteSavedStateChanged();
}
