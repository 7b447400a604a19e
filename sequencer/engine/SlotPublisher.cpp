#include "SlotPublisher.h"
#include "SlotPublishing.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/pattern/TransportSteps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
bool isLiveBlock(const SharedLinkBlock& block) noexcept
{
    return linkLoad(block.magic, std::memory_order_acquire) == kLinkMagic
        && linkLoad(block.version) == kLinkLayoutVersion && linkLoad(block.ready) == 1;
}
} // namespace

SlotPublisher::SlotPublisher(SequencerModel& modelToPublish, const SequencerSlotClaim& slotClaim)
    : model(modelToPublish), claim(slotClaim)
{
}

void SlotPublisher::prepare(SharedLinkBlock* joined) noexcept
{
    sampleCounter = 0;

    if (joined != nullptr)
        block = joined;
}

void SlotPublisher::processAudio(juce::AudioPlayHead* playHead, int numSamples) noexcept
{
    const int index = claim.getSlotIndex();
    auto* b = block.load(std::memory_order_acquire);
    if (! isSlotIndex(index) || b == nullptr || ! isLiveBlock(*b))
        return;

    try
    {
        if (playHead != nullptr)
        {
            if (const auto position = playHead->getPosition())
            {
                const auto samplePosition = position->getTimeInSamples().orFallback(sampleCounter.load());
                updateTransport(*position);

                if (position->getIsPlaying() || samplePosition >= 0)
                {
                    model.setPlaying(true);
                    publishSlotState(b->slots[index]);
                    publishCount.fetch_add(1);
                }
            }
        }
    }
    catch (...)
    {
        // The audio callback must go on: a play head that throws costs this
        // block's publish, and the next block publishes again.
    }

    sampleCounter.store(sampleCounter.load(std::memory_order_relaxed) + numSamples,
                        std::memory_order_relaxed); // the audio thread is its only writer while it plays
}

void SlotPublisher::updateTransport(const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    // A stopped transport still has a place: the pattern cycle follows it
    // there, so that rows kept "for the current cycle" (an edit, Auto
    // Randomize switched on, a load) belong to the bar where the transport
    // stands, which a start from there plays, and not to the last bar played.
    const bool playing = position.getIsPlaying();
    if (playing)
        model.setPlaying(true);
    else
        model.stopTransport();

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

    const int index = claim.getSlotIndex();
    if (auto* b = block.load(std::memory_order_acquire); b != nullptr && isSlotIndex(index))
        linkStore(b->slots[index].currentCycle, static_cast<std::int32_t>(cycle));

    if (playing)
        model.setCurrentStep(step);
}

void SlotPublisher::publishSlotState(SequencerSlot& slot) noexcept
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

bool SlotPublisher::writeSlotState(SequencerSlot& slot, PublishedRandomizer& cache, bool withReserved) noexcept
{
    publishSettingsAndRows(slot, model, antiClickFadeSamples.load());
    if (withReserved)
        publishReservedOnes(slot);
    return publishRandomizerSnapshot(slot, model, cache);
}

void SlotPublisher::keepSlotCurrent()
{
    if (auto* slot = claim.ownSlot())
    {
        // The audio callback publishes while it runs; when it has not
        // published since the last tick, the timer keeps the slot current.
        const int count = publishCount.load();
        if (count == lastSeenPublishCount)
            publishSlotState(*slot);
        else
            lastSeenPublishCount = count;

        publishEnvelopeShape(*slot, model);
    }
}

void SlotPublisher::publishRowLane()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    if (autoRowsActive(model))
        publishRowOverrides(*slot, model, claim.currentCycle());
    else
        ::publishStepRows(*slot, model);
}

void SlotPublisher::publishEditedStep(int step)
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr || ! isStoredStep(step))
        return;

    const auto index = static_cast<std::size_t>(step);
    const std::int32_t v = model.fields().rowSteps[index].activeRow;

    if (model.fields().cellLocks[index])
        publishLockedStep(*slot, step, v);
    else if (! autoRowsActive(model))
        publishStepRow(*slot, step, v);
    else
        publishStepOverride(*slot, model, step, claim.currentCycle());
}

void SlotPublisher::publishStepCounts()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    linkStore(slot->numSteps, static_cast<std::int32_t>(model.fields().rowLane.size()));
    linkStore(slot->numGateSteps, static_cast<std::int32_t>(model.fields().gateLane.size()));
    linkStore(slot->numVolumeSteps, static_cast<std::int32_t>(model.fields().volumeLane.size()));
    linkStore(slot->stepLengthBeats, model.getStepLengthBeats());
    model.markPublishedChange(); // the next publish writes the model's counts and the pattern length again
}

void SlotPublisher::publishStepRows()
{
    if (auto* slot = claim.ownSlot())
        ::publishStepRows(*slot, model);
}

void SlotPublisher::publishRandomizedRows()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    ::publishStepRows(*slot, model);
    if (autoRowsActive(model))
        clearCycleOverrides(*slot);
}

void SlotPublisher::publishLoadedState()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    ::publishStepRows(*slot, model);
    publishLockOverrides(*slot, model);
    if (autoRowsActive(model))
        publishRowOverrides(*slot, model, linkLoad(slot->currentCycle));
    model.markPublishedChange();
    publishSlotState(*slot);
}

void SlotPublisher::publishClearedStepLocks(const std::array<bool, kMaxSteps>& wasLocked)
{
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

            linkStore(record.avoidedRow, 0);
            linkStore(
                record.mode,
                static_cast<std::uint8_t>(perCycle ? StepOverrideMode::FixedForCycle : StepOverrideMode::Generated));
            linkStore(record.cycle, perCycle ? cycle : 0);
        }
    });
}

void SlotPublisher::publishStepLock(int step, bool locked)
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr || ! isStoredStep(step))
        return;

    const std::int32_t v = model.fields().rowSteps[static_cast<std::size_t>(step)].activeRow;
    if (locked)
        writeStepOverride(*slot, step, StepOverrideMode::Fixed, v, 0);
    else if (autoRowsActive(model))
        writeStepOverride(*slot, step, StepOverrideMode::FixedForCycle, v, claim.currentCycle());
    else
        writeStepOverride(*slot, step, StepOverrideMode::Generated, 0, 0);
}

void SlotPublisher::publishRowExcluded(int row, bool excluded)
{
    if (auto* slot = claim.ownSlot(); slot != nullptr && isRowIndex(row))
        linkStore(slot->rows[row].excluded, excluded ? 1 : 0);
}

void SlotPublisher::publishBypassAllSends(bool bypass)
{
    if (auto* slot = claim.ownSlot())
        linkStore(slot->bypassAllSends, bypass ? 1 : 0);
}

void SlotPublisher::autoRowsStateChanged(bool wasActive, bool isActive)
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr || wasActive == isActive)
        return;

    if (isActive)
        publishRowOverrides(*slot, model, linkLoad(slot->currentCycle)); // locked rows stay, the rest keep this cycle
    else
        freezeDisplayedRows();
}

void SlotPublisher::freezeDisplayedRows()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    std::array<std::int32_t, kMaxSteps> shown {};
    for (int i = 0; i < kMaxSteps; ++i)
        shown[static_cast<std::size_t>(i)] = getDisplayedStepRow(i);

    model.freezeRows(shown);
    ::publishStepRows(*slot, model);
}

int SlotPublisher::getDisplayedStepRow(int step)
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return 0;

    // Read back exactly as a gate reads the slot.
    refreshSlotSnapshot(*slot, snapshotCache, linkLoad(slot->currentCycle));
    return activeRowAtStep(snapshotCache, step);
}

int SlotPublisher::setAntiClickFadeSamples(int samples)
{
    const auto value = juce::jlimit(0, kMaxAntiClickFadeSamples, samples);
    antiClickFadeSamples = value;
    model.markPublishedChange();
    return value;
}

void SlotPublisher::readAntiClickFadeSetting(PluginSettings& settings)
{
    antiClickFadeSamples = juce::jlimit(0, kMaxAntiClickFadeSamples, settings.getAntiClickFadeSamples());
    model.markPublishedChange();
}
