// The message-thread timer that keeps the sequencer and its gates in step,
// and the gate assignments it shares with the editor.

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/LinkServices.h"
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
    for (int r = 0; r < CorvaneMainProcessor::kRowCapacity; ++r)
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
    for (int r = 0; r < CorvaneMainProcessor::kRowCapacity; ++r)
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

void CorvaneMainProcessor::timerCallback()
{
    guardHostCall([this] {
        if (! pendingSendAssignments.isEmpty())
            applyPendingSendAssignments();

        // One pass over the gate entries serves the row list and the watch.
        GateAssignmentMarks marks;
        const auto rows = markGateAssignments(getLinkContext(), slotIndex, marks);
        rebuildRowList(rows);

        if (auto* slot = ownSlot())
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

        // Gates are claimed only once the host has started the sequencer and
        // no state is on its way: a host hands a project's state over before
        // it starts the plug-in, and a reopened sequencer that claimed gates
        // under its fresh id first would move them about, and their hosts
        // would read the project as changed.
        auto* b = getLinkContext().block;
        if (! stateLoaded && parameterListenersAdded && ! stateLoader.hasPendingState() && slotIndex >= 0
            && claimTicksLeft > 0 && b != nullptr
            && linkLoad(b->preferredTargetSlot) == slotIndex)
        {
            --claimTicksLeft;
            claimUnassignedGates();
        }

        // Last, so that the cache holds what this tick changed (the gates a
        // claim assigned are seen on the next tick).
        watchSavedState(marks);
        stateSaver.renewCacheWhenDue();
    });
}

void CorvaneMainProcessor::rebuildRowList()
{
    GateAssignmentMarks marks;
    rebuildRowList(markGateAssignments(getLinkContext(), slotIndex, marks));
}

void CorvaneMainProcessor::rebuildRowList(std::uint64_t rows)
{
    if (slotIndex < 0)
        return;

    // Every tick: compared as a set of rows, the list is built only when it changed.
    if (isRowListOf(model.fields().rowList, rows))
        return;

    model.setRowList(rowListOf(rows));
    if (onPatternChanged)
        onPatternChanged();
}

void CorvaneMainProcessor::watchSavedState(const GateAssignmentMarks& marks)
{
    // Gates of any module assign, release and rename themselves. (Parameter
    // values are heard from construction on by saveCacheInvalidator.)
    if (marks == savedGateAssignments)
        return;

    savedGateAssignments = marks;
    noteSavedStateChanged();
}

void CorvaneMainProcessor::pollAssignedRows()
{
    const auto rows = rowsOfAssignedGates(getLinkContext(), slotIndex);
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

void CorvaneMainProcessor::claimUnassignedGates()
{
    auto& context = getLinkContext();
    auto* b = context.block;
    const int own = slotIndex;
    if (! isSlotIndex(own) || b == nullptr)
        return;

    {
        ScopedLinkWriterLock lock(b);
        auto& slot = b->slots[own];

        for (int r = 0; r < kRowCapacity; ++r)
        {
            const int held = findGateAt(context, own, r) >= 0 ? 1 : 0;
            if (linkLoad(slot.rows[r].hasGate) != held)
                linkStore(slot.rows[r].hasGate, held);
        }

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

            if (freeRow < 0 || freeRow >= kRowCapacity)
                break;

            assignGate(context, j, own, freeRow); // sets the row's hasGate: the next gate takes the next row
        }
    }

    applyPendingAutoRandomize();
    publishStepCounts();
}

void CorvaneMainProcessor::applyPendingAutoRandomize()
{
    const auto rows = rowsOfAssignedGates(getLinkContext(), slotIndex);
    model.setRowList(rows);
    const auto rowsInPlay = std::min<std::size_t>(rows.size() - 1, kMaxRows);

    bool randomised = false;
    {
        // Automatic re-randomisations never mark the project as changed.
        suppressHostNotices = true;
        const juce::ScopeGuard restoreNotices { [this] { suppressHostNotices = false; } };

        if (rowsInPlay > 0)
        {
            const std::uint32_t cycle = model.fields().patternCycle;

            if (pendingAutoRandomizeRows.exchange(false) && autoRowsActive(model))
            {
                model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, cycle);
                notifyNonParameterStateChange("Auto-randomize pattern");
                randomised = true;
            }

            if (pendingAutoRandomizeGates.exchange(false) && model.fields().autoRandomizeGate && ! model.fields().gatesLocked)
            {
                model.randomizeGates(cycle);
                notifyNonParameterStateChange("Auto-randomize gates");
                randomised = true;
            }

            if (pendingAutoRandomizeVolumes.exchange(false) && model.fields().autoRandomizeVolume && ! model.fields().volumesLocked)
            {
                model.randomizeVolumes(cycle);
                notifyNonParameterStateChange("Auto-randomize volumes");
                randomised = true;
            }
        }
    }

    if (randomised && onPatternChanged)
        onPatternChanged();
}

void CorvaneMainProcessor::applyPendingSendAssignments()
{
    auto& context = getLinkContext();
    auto* b = context.block;
    const int own = slotIndex;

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

void CorvaneMainProcessor::postRowListRebuild()
{
    messageThreadEntry->post([this] { guardHostCall([this] { rebuildRowList(); }); });
}
