/*
 * Lays out the row labels and the step grid side by side, keeps its own copy of the model's row
 * list, and wires the grid's gestures and the labels' rename hooks to the processor. The
 * constructor creates both children and then wires them. refresh and reloadRows copy the row list;
 * pushRowsToPanel hands it to the panel, whose onRowsChanged rebuilds the labels from the panel's
 * row names. Cell edits and the loop also ask the editor to repaint, while row and pattern edits
 * repaint only this component.
 */
#include "SequencerGridComponent.h"

#include "look/CustomConfirmDialog.h"

namespace
{
constexpr int kLabelWidth = 56;
constexpr int kLabelGap = 6;

// The confirm dialog's callback acts only on kRelease; any other answer changes nothing.
enum ReleaseChoice
{
    kCancel = 1,
    kRelease = 2
};
} // namespace

SequencerGridComponent::SequencerGridComponent(CorvaneMainProcessor& p, const SequencerModel& m,
                                               CorvaneLookAndFeel& look)
    : processor(p), model(m)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
    // The row labels' rename field draws with the editor's look wherever the
    // grid is shown.
    setLookAndFeel(&look);

    panel = std::make_unique<SequencerGridPanel>(model, processor);
    addAndMakeVisible(*panel);
    rowLabels = std::make_unique<GridRowLabels>();
    addAndMakeVisible(*rowLabels);

    wirePanel();
    wireRowLabels();
}

SequencerGridComponent::~SequencerGridComponent()
{
    // The children go first and the look-and-feel is cleared last, so the children keep their look
    // until they are gone.
    rowLabels.reset();
    panel.reset();
    setLookAndFeel(nullptr);
}

void SequencerGridComponent::repaintAfterCellEdit()
{
    repaint();
    if (onRepaintRequest)
        onRepaintRequest();
}

void SequencerGridComponent::wirePanel()
{
    auto& grid = *panel;

    // Called from pushRowsToPanel and from the panel's resize and timer; the slot index it
    // receives is not used here, only the names the panel derives.
    grid.onRowsChanged = [this](int) { rowLabels->setRows(panel->rowNameList()); };

    grid.onCellClicked = [this](int step, int row) {
        processor.setStepRow(step, row, "Edit grid cell");
        repaintAfterCellEdit();
    };
    grid.onCellDragged = [this](int step, int row) {
        processor.setStepRow(step, row, {}); // the click that began the drag told the host
        repaintAfterCellEdit();
    };
    grid.onCellDoubleClicked = [this](int step, int row) {
        processor.toggleStepRow(step, row, "Toggle grid cell");
        repaintAfterCellEdit();
    };
    // The row of the menu click is ignored: the whole step is silenced.
    grid.onSilenceStep = [this](int step, int) {
        processor.clearStep(step, "Silence step");
        repaint();
    };
    grid.onFillRow = [this](int row) {
        processor.fillRow(row, "Fill row");
        repaint();
    };
    grid.onClearRow = [this](int row) {
        processor.clearRowSteps(row, "Clear row");
        repaint();
    };
    grid.onLoopFromStep = [this](int step) {
        processor.loopSequenceFrom(step);
        repaintAfterCellEdit();
    };
    grid.onClearUnlockedRows = [this] {
        processor.clearUnlockedRows("Clear unlocked rows");
        repaint();
    };
    grid.onClearAllRows = [this] {
        processor.clearPattern("Clear all rows");
        repaint();
    };
    // Goes straight to the pattern edits and passes no notice text, unlike the other edits here.
    grid.onToggleRowExcluded = [this](int row) {
        processor.getPatternEdits().toggleRowExcluded(row);
        repaint();
    };
    grid.onReleaseRow = [this](int row) { confirmRelease(row); };
}

void SequencerGridComponent::wireRowLabels()
{
    // Only a list entry whose row value is above 0 and has a gate track on roster row value minus
    // 1 can be renamed. For example, with list {0, 3}, index 1 checks roster row 2, and index 0
    // (Silence) is refused.
    rowLabels->canRenameRow = [this](int index) {
        if (index < 0 || index >= static_cast<int>(rowList.size()))
            return false;
        const int row = rowList[static_cast<std::size_t>(index)];
        return row > 0 && processor.getGateRoster().findTrackOnRow(row - 1).has_value();
    };
    // Renames the track stored in the label when the labels were built; a label without a track
    // renames nothing.
    rowLabels->onRenameRow = [this](const GridRowLabel& renamed, const juce::String& newName) {
        if (renamed.track)
            processor.getGateRoster().renameTrack(*renamed.track, newName);
    };
}

void SequencerGridComponent::confirmRelease(int row)
{
    // The dialog names a gate; "Release" releases that gate, and nothing when
    // another one has taken the row meanwhile.
    const auto track = processor.getGateRoster().findTrackOnRow(row - 1);
    // A row with no gate track opens no dialog.
    if (! track)
        return;

    showConfirmDialog(
        *getTopLevelComponent(), "Release " + track->name + "?",
        "Release this Corvane Gate from this sequencer. Its assignment will be cleared and it will need to be "
        "reclaimed (manually or via Claim tracks) to process its channel's audio again.\n\n"
        "This action cannot be undone.",
        { "Cancel", "Release" },
        [grid = juce::Component::SafePointer<SequencerGridComponent>(this), track = *track](int result) {
            // The grid may have gone while the dialog was open; the copied track is released only
            // on kRelease.
            if (grid != nullptr && result == kRelease)
                grid->processor.getGateRoster().releaseTrack(track);
        },
        0); // Return does nothing; Escape cancels
}

void SequencerGridComponent::reloadRows()
{
    // The copy holds until the next reload, and pushRowsToPanel hands that copy to the panel.
    rowList = model.fields().rowList;
    pushRowsToPanel();
}

void SequencerGridComponent::refresh()
{
    reloadRows();
    repaint();
}

void SequencerGridComponent::pushRowsToPanel()
{
    // Without a panel there is nothing to hand the list to.
    if (panel == nullptr)
        return;

    panel->rowList = rowList;
    if (panel->onRowsChanged)
        panel->onRowsChanged(processor.getSlotIndex());
    panel->repaint();
}

void SequencerGridComponent::resized()
{
    const int width = getWidth(), height = getHeight();
    // The label column takes up to 56 pixels and the gap up to 6, both shrunk to fit. At width 60
    // the labels get 56, the gap 4 and the grid 0.
    const int labelWidth = juce::jmin(kLabelWidth, width);
    const int gap = juce::jmin(width - labelWidth, kLabelGap);
    rowLabels->setBounds(0, 0, labelWidth, height);
    panel->setBounds(labelWidth + gap, 0, width - labelWidth - gap, height);
    // Handed over again after every resize, so the panel repaints and the labels are rebuilt at
    // the new size.
    pushRowsToPanel();
}
