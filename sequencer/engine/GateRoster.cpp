#include "GateRoster.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/WriterLock.h"

#include <algorithm>
#include <cstring>

namespace
{
// [0] followed by the row values (index + 1) of the rows in `rows` that the
// edition drives, ascending.
std::vector<std::int32_t> rowListOf(std::uint64_t rows)
{
    std::vector<std::int32_t> list { 0 };
    for (int r = 0; r < SequencerSlotClaim::kRowCapacity; ++r)
        if ((rows >> r) & 1u)
            list.push_back(r + 1);
    return list;
}

// The same test as `list == rowListOf(rows)`, without building the list.
bool isRowListOf(const std::vector<std::int32_t>& list, std::uint64_t rows) noexcept
{
    if (list.empty() || list.front() != 0)
        return false;

    std::size_t next = 1;
    for (int r = 0; r < SequencerSlotClaim::kRowCapacity; ++r)
        if ((rows >> r) & 1u)
            if (next >= list.size() || list[next++] != r + 1)
                return false;
    return next == list.size();
}

// [0] followed by the row values of this slot's gates on the rows the
// edition drives, ascending and without repeats.
std::vector<std::int32_t> rowsOfAssignedGates(LinkContext& context, int ownSlot)
{
    GateAssignmentMarks marks;
    return rowListOf(markGateAssignments(context, ownSlot, marks));
}

bool hasIdOf(const GateEntry& entry, const PendingSendAssignment& p) noexcept
{
    return linkLoad(entry.instanceIdLow) == static_cast<std::uint64_t>(p.instanceIdLow)
        && linkLoad(entry.instanceIdHigh) == static_cast<std::uint64_t>(p.instanceIdHigh);
}

// The gate a saved assignment names: by its instance id, or, for a saved id
// of (0, 0), by its exact track name. Entries are matched by id only for a
// real id, so a gate that has claimed an entry but not yet written its id
// is never taken for another.
int findPendingGate(const SharedLinkBlock& block, const PendingSendAssignment& p)
{
    const bool savedWithoutId = p.instanceIdLow == 0 && p.instanceIdHigh == 0;

    for (int j = 0; j < kNumGateEntries; ++j)
    {
        const auto& entry = block.gates[j];
        if (linkLoad(entry.inUse) != 0 && (savedWithoutId ? readSharedName(entry) == p.sendName : hasIdOf(entry, p)))
            return j;
    }
    return -1;
}
} // namespace

GateRoster::GateRoster(LinkContext& contextToUse, SequencerModel& modelToUse, const SequencerSlotClaim& slotClaim,
                       SlotPublisher& slotPublisher, StateChangeNotices& stateNotices,
                       const SequencerChangeSignal& changeSignal, const std::shared_ptr<MessageThreadEntry>& entry,
                       MessageThreadTimer& processorTimer)
    : context(contextToUse), model(modelToUse), claim(slotClaim), publisher(slotPublisher), notices(stateNotices),
      changes(changeSignal), messageThreadEntry(entry), timer(processorTimer)
{
}

std::uint64_t GateRoster::scanGates(GateAssignmentMarks& marks) const
{
    return markGateAssignments(context, claim.getSlotIndex(), marks);
}

void GateRoster::claimOnFirstTicks(bool allowed)
{
    auto* b = context.block;
    if (allowed && claim.getSlotIndex() >= 0 && claimTicksLeft > 0 && b != nullptr
        && linkLoad(b->preferredTargetSlot) == claim.getSlotIndex())
    {
        --claimTicksLeft;
        claimUnassignedGates();
    }
}

void GateRoster::setPendingSendAssignments(juce::Array<PendingSendAssignment> assignments)
{
    pendingSendAssignments = std::move(assignments);
    pendingAssignmentTicks = 0;

    // Restored gates are looked for every 100 ms, whatever the timer ran at.
    if (! pendingSendAssignments.isEmpty())
        timer.startTimer(kTimerMillisWithSlot);
}

void GateRoster::clearPendingAutoRandomize() noexcept
{
    pendingAutoRandomizeRows = false;
    pendingAutoRandomizeGates = false;
    pendingAutoRandomizeVolumes = false;
}

void GateRoster::rebuildRowList()
{
    GateAssignmentMarks marks;
    rebuildRowList(markGateAssignments(context, claim.getSlotIndex(), marks));
}

void GateRoster::rebuildRowList(std::uint64_t rows)
{
    if (claim.getSlotIndex() < 0)
        return;

    // Every tick: compared as a set of rows, the list is built only when it changed.
    if (isRowListOf(model.fields().rowList, rows))
        return;

    model.setRowList(rowListOf(rows));
    changes.onPatternChanged();
}

void GateRoster::watchSavedState(const GateAssignmentMarks& marks)
{
    // Gates of any module assign, release and rename themselves. (Parameter
    // values are heard from construction on by saveCacheInvalidator.)
    if (marks == savedGateAssignments)
        return;

    savedGateAssignments = marks;
    notices.noteStateChanged();
}

void GateRoster::pollAssignedRows()
{
    const auto rows = rowsOfAssignedGates(context, claim.getSlotIndex());
    model.setRowList(rows);
    if (rows.size() < 2)
        return;

    // Taken only by applyPendingAutoRandomize.
    if (autoRowsActive(model))
        pendingAutoRandomizeRows = true;
    if (model.fields().autoRandomizeGate && ! model.fields().gatesLocked)
        pendingAutoRandomizeGates = true;
    if (model.fields().autoRandomizeVolume && ! model.fields().volumesLocked)
        pendingAutoRandomizeVolumes = true;
}

void GateRoster::claimUnassignedGates()
{
    auto* b = context.block;
    const int own = claim.getSlotIndex();
    if (! isSlotIndex(own) || b == nullptr)
        return;

    {
        ScopedLinkWriterLock lock(b);
        auto& slot = b->slots[own];
        markRowsHoldingGates(context, own, SequencerSlotClaim::kRowCapacity);

        for (int j = 0; j < kNumGateEntries; ++j)
        {
            const auto& entry = b->gates[j];
            if (linkLoad(entry.inUse) == 0 || linkLoad(entry.slotIndex) >= 0)
                continue;

            if (linkLoad(slot.inUse) == 0)
                break;

            const int capacity = std::clamp(linkLoad(slot.rowCapacity), 0, kMaxRows);
            int freeRow = -1;
            for (int r = 0; r < capacity && freeRow < 0; ++r)
                if (linkLoad(slot.rows[r].hasGate) == 0)
                    freeRow = r;

            if (freeRow < 0 || freeRow >= SequencerSlotClaim::kRowCapacity)
                break;

            assignGate(context, j, own, freeRow); // sets the row's hasGate: the next gate takes the next row
        }
    }

    applyPendingAutoRandomize();
    publisher.publishStepCounts();
}

void GateRoster::applyPendingAutoRandomize()
{
    const auto rows = rowsOfAssignedGates(context, claim.getSlotIndex());
    model.setRowList(rows);
    const auto rowsInPlay = std::min<std::size_t>(rows.size() - 1, kMaxRows);

    bool randomised = false;
    {
        // Automatic re-randomisations never mark the project as changed.
        const StateChangeNotices::ScopedSuppression quiet { notices };

        if (rowsInPlay > 0)
        {
            const std::uint32_t cycle = model.fields().patternCycle;

            if (pendingAutoRandomizeRows.exchange(false) && autoRowsActive(model))
            {
                model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, cycle);
                notices.notify("Auto-randomize pattern");
                randomised = true;
            }

            if (pendingAutoRandomizeGates.exchange(false) && model.fields().autoRandomizeGate
                && ! model.fields().gatesLocked)
            {
                model.randomizeGates(cycle);
                notices.notify("Auto-randomize gates");
                randomised = true;
            }

            if (pendingAutoRandomizeVolumes.exchange(false) && model.fields().autoRandomizeVolume
                && ! model.fields().volumesLocked)
            {
                model.randomizeVolumes(cycle);
                notices.notify("Auto-randomize volumes");
                randomised = true;
            }
        }
    }

    if (randomised)
        changes.onPatternChanged();
}

void GateRoster::applyPendingSendAssignments()
{
    auto* b = context.block;
    const int own = claim.getSlotIndex();

    juce::Array<PendingSendAssignment> remaining;
    {
        ScopedLinkWriterLock lock(b);

        for (const auto& p : pendingSendAssignments)
        {
            const int gate = b != nullptr && isSlotIndex(own) ? findPendingGate(*b, p) : -1;
            if (gate < 0)
            {
                remaining.add(p);
                continue;
            }

            // A live sequencer elsewhere holds that gate: it is not taken away.
            const int gateSlot = linkLoad(b->gates[gate].slotIndex);
            if (isSlotIndex(gateSlot) && gateSlot != own && linkLoad(b->slots[gateSlot].inUse) != 0)
                continue;

            if (! isRowIndex(p.rowIndex) || ! assignGate(context, gate, own, p.rowIndex))
                remaining.add(p);
        }
    }

    pendingSendAssignments.swapWith(remaining);
    ++pendingAssignmentTicks;

    if (! pendingSendAssignments.isEmpty())
    {
        if (pendingAssignmentTicks < kPendingAssignmentTickLimit)
            return;
        pendingSendAssignments.clear(); // the remaining gates are given up
    }

    // The restored gates are the loaded project's own: they change what is in
    // play, not the loaded lanes.
    postRowListRebuild();
}

void GateRoster::postRowListRebuild()
{
    messageThreadEntry->post([this] { guardHostCall([this] { rebuildRowList(); }); });
}

void GateRoster::releaseAllTracks()
{
    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    bool released = false;
    {
        ScopedLinkWriterLock lock(context.block);
        const int own = claim.getSlotIndex();

        for (int j = 0; j < kNumGateEntries; ++j)
        {
            const auto& entry = context.block->gates[j];
            if (linkLoad(entry.inUse) != 0 && linkLoad(entry.slotIndex) == own)
            {
                unassignGate(context, j);
                released = true;
            }
        }

        // Also rows whose gate belongs to no entry any more.
        markRowsHoldingGates(context, own, kMaxRows);
    }

    applyPendingAutoRandomize();
    publisher.publishStepCounts();
    if (released)
        notices.notify("Release tracks");
}

void GateRoster::claimTracks()
{
    // The same claim as the first ticks', asked for by the user: the saved
    // assignments change only when a gate moved.
    GateAssignmentMarks before;
    markGateAssignments(context, claim.getSlotIndex(), before);
    claimUnassignedGates();

    GateAssignmentMarks after;
    markGateAssignments(context, claim.getSlotIndex(), after);
    if (after != before)
        notices.notify("Claim tracks");
}

void GateRoster::releaseTrack(int row)
{
    // Without a gate on the row nothing is released, but what is pending
    // still follows.
    TrackOnRow nobody;
    nobody.row = row;
    releaseTrack(findTrackOnRow(row).value_or(nobody));
}

void GateRoster::renameTrack(int row, const juce::String& name)
{
    if (const auto track = findTrackOnRow(row))
        renameTrack(*track, name);
}

std::optional<TrackOnRow> GateRoster::findTrackOnRow(int row)
{
    const int gate = findGateAt(context, claim.getSlotIndex(), row); // -1 without a slot, a block or a gate
    if (gate < 0)
        return std::nullopt;

    const auto& entry = context.block->gates[gate];
    return TrackOnRow { row, gate, linkLoad(entry.instanceIdLow), linkLoad(entry.instanceIdHigh),
                        readSharedName(entry) };
}

bool GateRoster::stillHoldsRow(const TrackOnRow& track) const noexcept
{
    const auto* b = context.block;
    const int own = claim.getSlotIndex();
    if (b == nullptr || ! isSlotIndex(own) || ! isRowIndex(track.row) || track.gateIndex < 0
        || track.gateIndex >= kNumGateEntries)
        return false;

    const auto& entry = b->gates[track.gateIndex];
    return linkLoad(entry.inUse) != 0 && linkLoad(entry.instanceIdLow) == track.instanceIdLow
        && linkLoad(entry.instanceIdHigh) == track.instanceIdHigh && linkLoad(entry.slotIndex) == own
        && linkLoad(entry.rowIndex) == track.row;
}

void GateRoster::renameTrack(const TrackOnRow& track, const juce::String& name)
{
    auto* b = context.block;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || b == nullptr)
        return;

    {
        // Other modules assign, release and name gates under this lock, so
        // the gate cannot leave its row, nor another take the name, between
        // the checks and the write.
        ScopedLinkWriterLock lock(b);
        if (! stillHoldsRow(track))
            return;

        // Unique among the gates, as a gate names itself; compared in the
        // form the entry holds, so a name renamed to itself changes nothing.
        const auto unique = makeUniqueGateName(context, trimmed, track.gateIndex);
        auto& entry = b->gates[track.gateIndex];
        if (readSharedName(entry, TornName::readAsEmpty) == unique)
            return;

        writeSharedName(entry, unique);
    }

    notices.notify("Rename track");
    changes.onPatternChanged();
}

void GateRoster::releaseTrack(const TrackOnRow& track)
{
    if (claim.ownSlot() == nullptr || ! isRowIndex(track.row))
        return;

    bool released = false;
    {
        ScopedLinkWriterLock lock(context.block);
        released = stillHoldsRow(track);
        if (released)
            unassignGate(context, track.gateIndex);
    }

    applyPendingAutoRandomize();
    publisher.publishStepCounts();
    if (released)
        notices.notify("Release track");
}
