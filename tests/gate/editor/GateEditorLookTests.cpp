// The gate editor's window: where each control sits, what the status line
// says, and the background in the colour of the gate's sequencer, checked on
// images of the editor (saved under rendered/gate-editor of the build).

#include "gate/editor/GateEditorTestSupport.h"
#include "gate/editor/GateStatusText.h"
#include "look/LookTestSupport.h"

#include <climits>

namespace
{
// Each colour is written as ARGB with alpha in the top byte; the panel fill is not opaque, so a
// pixel inside the panel is checked as that fill composited over the background.
const juce::Colour kLookBackground { 0xff1d1d1eu };
const juce::Colour kPanelFill { 0xa61a1a1cu };
const juce::Colour kSequencerBlue { 0xff0d2b4au };
const juce::Colour kLinkedText { 0xcc6c8cc8u };
const juce::Colour kWarningText { 0xccffa500u };
const juce::Colour kUnassignedText { 0x99ffffffu };

// Counts the editor's requests to repaint all of itself.
struct RepaintCounter : juce::CachedComponentImage
{
    // The counter lives in the test, so it can be read and reset while the editor holds this
    // object.
    int& wholeRepaints;
    explicit RepaintCounter(int& counter) : wholeRepaints(counter) {}
    // Draws nothing, so the test removes the counter before each snapshot.
    void paint(juce::Graphics&) override {}
    // Counts each request to repaint the whole editor; the result stays true because the count
    // only rises from zero or more.
    bool invalidateAll() override { return ++wholeRepaints > 0; }
    // Repaints of part of the editor are let through uncounted, so only whole-window repaints show
    // in the total.
    bool invalidate(const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
};
} // namespace

TEST_F(GateEditorTest, LaysOutEveryControlAtItsPlace)
{
    auto gate = makeGate();
    auto editor = makeEditor(*gate, true); // the rename field takes the focus
    const auto parts = internals(*editor);
    // The window has a fixed 480 x 310 size, and every row of controls below keeps 16 px margins,
    // hence widths of 448 = 480 - 2 * 16.
    EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(0, 0, 480, 310));
    EXPECT_FALSE(editor->isResizable());
    EXPECT_FALSE(showsJuceBadge(*editor)) << "a badge covers the bottom right of the window";

    // The rename field is opened so that it is shown and laid out; it covers the same 16, 16, 448,
    // 40 box as the name and its band.
    parts.nameBand().startRename();
    struct Case
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };
    // The rows stack downwards: the rows list starts at 121 = 92 + 25 + 4, and the auto-assign
    // target starts at 144 = 16 + 120 + 8 and ends at 464 = 480 - 16.
    const Case cases[] {
        { "name", parts.nameLabel(), { 16, 16, 448, 40 } },
        { "name band, where a press opens the rename field", parts.nameBand(), { 16, 16, 448, 40 } },
        { "rename field", parts.renameEditor(), { 16, 16, 448, 40 } },
        { "status", parts.statusLabel(), { 16, 64, 448, 20 } },
        { "sequencers", parts.sequencerCombo(), { 16, 92, 448, 25 } },
        { "rows", parts.rowCombo(), { 16, 121, 448, 25 } },
        { "Auto Assign", parts.autoAssignButton(), { 16, 166, 120, 28 } },
        { "auto-assign target", parts.autoAssignTargetCombo(), { 144, 166, 320, 28 } },
        { "auto-assign toggle", parts.autoAssignToggle(), { 16, 214, 448, 25 } },
        { "mute toggle", parts.muteToggle(), { 16, 243, 448, 25 } },
    };
    // Each failure carries the case's description, so a misplaced control is named.
    for (const auto& c : cases)
        EXPECT_EQ(boundsIn(*editor, c.component), c.bounds) << c.what;

    EXPECT_EQ(parts.autoAssignButton().getButtonText(), "Auto Assign");
    EXPECT_FALSE(parts.autoAssignButton().getWantsKeyboardFocus());
    EXPECT_EQ(parts.autoAssignToggle().getButtonText(), "Auto-Assign New Instances");
    EXPECT_EQ(parts.muteToggle().getButtonText(), "Mute When Unassigned");
}

TEST_F(GateEditorTest, StatusLineSaysWhatTheGatesLinkIs)
{
    // Marks the first `rows` rows of a slot as taken by a gate.
    const auto takeAll = [](SharedLinkBlock& b, int slot, int rows) {
        for (int r = 0; r < rows; ++r)
            b.slots[slot].rows[r].hasGate = 1;
    };
    struct Case
    {
        const char* what;
        std::function<void(SharedLinkBlock&)> setUp;
        int entry, slot, row;
        juce::String text;
        juce::Colour colour;
    };
    // The entry, slot and row go straight to describeGateLink, with -1 for none. The text numbers
    // slots and rows from one, so slot 2 with no name reads "Sequencer 3" and row 1 reads "Row 2".
    const Case cases[] {
        { "linked",
          [](SharedLinkBlock& b) {
              claimSequencerIn(b, 0, sequencerId(1));
              writeSharedName(b.slots[0], "Drums");
          },
          0, 0, 1, "Assigned to Drums, Row 2", kLinkedText },
        { "linked to a sequencer without a name", [](SharedLinkBlock& b) { claimSequencerIn(b, 2, sequencerId(1)); }, 0,
          2, 0, "Assigned to Sequencer 3, Row 1", kLinkedText },
        { "no gate entry", [](SharedLinkBlock& b) { claimSequencerIn(b, 0, sequencerId(1)); }, -1, -1, -1,
          "Not connected - 64 Corvane Gates are already open", kWarningText },
        { "no sequencer", [](SharedLinkBlock&) {}, 0, -1, -1, "No Sequencer plugins found", kWarningText },
        { "a free row on one of two sequencers",
          [&](SharedLinkBlock& b) {
              // Slot 0's three rows are all taken but only one of slot 1's is, so a row is still
              // free and the line asks for a choice, not a takeover.
              claimSequencerIn(b, 0, sequencerId(1));
              takeAll(b, 0, 3);
              claimSequencerIn(b, 1, sequencerId(2));
              takeAll(b, 1, 1);
          },
          0, -1, -1, "Unassigned - select Sequencer and Row", kUnassignedText },
        { "all rows taken on a 3-row and a 64-row sequencer",
          [&](SharedLinkBlock& b) {
              // With both sequencers full, the message uses the wording that names a sequencer and
              // counts 3 rows, not 64.
              claimSequencerIn(b, 0, sequencerId(1), 64);
              takeAll(b, 0, 64);
              claimSequencerIn(b, 1, sequencerId(2), 3);
              takeAll(b, 1, 3);
          },
          0, -1, -1, "All 3 rows of Corvane Free are in use - pick a row to take over", kWarningText },
        { "all rows taken on a 64-row sequencer",
          [&](SharedLinkBlock& b) {
              claimSequencerIn(b, 0, sequencerId(1), 64);
              takeAll(b, 0, 64);
          },
          0, -1, -1, "All 64 rows are in use - pick a row to take over", kWarningText },
        { "a link outside the block's ranges is no link",
          [](SharedLinkBlock& b) { claimSequencerIn(b, 0, sequencerId(1)); }, 0, 16, 70,
          "Unassigned - select Sequencer and Row", kUnassignedText },
    };
    // Each case gets its own TestLink, so no case's claims or taken rows carry into the next.
    for (const auto& c : cases)
    {
        TestLink fresh;
        checkProcessStamp(fresh.context);
        c.setUp(fresh.block());
        const auto line = describeGateLink(fresh.context, c.entry, c.slot, c.row);
        EXPECT_EQ(line.text, c.text) << c.what;
        EXPECT_EQ(line.colour, c.colour) << c.what;
    }

    // A count of 100 comes out as 64 with the unnamed wording, while INT_MIN is printed as given
    // with the named wording.
    EXPECT_EQ(allRowsInUseText(100), "All 64 rows are in use");
    EXPECT_EQ(allRowsInUseText(INT_MIN), "All " + juce::String(INT_MIN) + " rows of Corvane Free are in use");
}

// The unlinked editor in the look's background; linked, in its sequencer's
// colour, which follows a change of that colour at the next refresh.
TEST_F(GateEditorTest, BackgroundFollowsTheSequencersColour)
{
    claimSequencer(0, sequencerId(1));
    // Sets the sequencer's colour before the editor opens; the gate is still unlinked, so it must
    // not show.
    linkStore(block.slots[0].colour, kSequencerBlue.getARGB());
    auto gate = makeGate();
    auto editor = makeEditor(*gate);
    editor->setVisible(true);
    const auto parts = internals(*editor);

    // Checks three corners, each 3 px in from the edges (476 = 480 - 4, 306 = 310 - 4), plus one
    // pixel inside the panel.
    const auto expectBackground = [&](const juce::Image& image, juce::Colour background) {
        EXPECT_PIXEL(image, 3, 3, background);
        EXPECT_PIXEL(image, 476, 3, background);
        EXPECT_PIXEL(image, 3, 306, background);
        EXPECT_PIXEL(image, 12, 100, composite(background, kPanelFill)) << "inside the panel";
    };

    const auto unlinked = snapshotOf(*editor);
    saveRendered(unlinked, "unlinked.png");
    expectBackground(unlinked, kLookBackground);
    EXPECT_EQ(parts.statusLabel().getText(), "Unassigned - select Sequencer and Row");

    int wholeRepaints = 0;
    editor->setCachedComponentImage(new RepaintCounter(wholeRepaints));
    // Reset after installing the counter, so only the repaints caused by linking are counted.
    wholeRepaints = 0;
    gate->gateLink().assignToRow(0, 0);
    parts.refresh();
    // A refresh repaints the whole window only when something it shows has changed, so the second
    // refresh leaves the count at 1.
    EXPECT_EQ(wholeRepaints, 1) << "linking repaints the window once";
    parts.refresh();
    EXPECT_EQ(wholeRepaints, 1) << "nothing changed";
    EXPECT_EQ(parts.statusLabel().getText(), "Assigned to Sequencer 1, Row 1");
    EXPECT_EQ(parts.statusLabel().findColour(juce::Label::textColourId), kLinkedText);

    const juce::Colour recoloured { 0xff6b4a00u };
    // A change of colour alone, with the link unchanged, must also cause exactly one whole
    // repaint.
    linkStore(block.slots[0].colour, recoloured.getARGB());
    parts.refresh();
    EXPECT_EQ(wholeRepaints, 2) << "the sequencer's new colour shows after one refresh";
    editor->setCachedComponentImage(nullptr);

    const auto recolouredImage = snapshotOf(*editor);
    saveRendered(recolouredImage, "linked-recoloured.png");
    expectBackground(recolouredImage, recoloured);
    editor->setCachedComponentImage(new RepaintCounter(wholeRepaints));
    // Set to the total so far, so the later expectations keep counting on from 2.
    wholeRepaints = 2;

    // Unlinking from a sequencer whose colour is the fallback for an
    // unreadable one still repaints: the window returns to the look's colour.
    linkStore(block.slots[0].colour, 0xff1a1a1au);
    parts.refresh();
    // The colour change repaints once (3), and clearing the link repaints again (4).
    EXPECT_EQ(wholeRepaints, 3);
    gate->gateLink().clearLink();
    parts.refresh();
    EXPECT_EQ(wholeRepaints, 4);
    editor->setCachedComponentImage(nullptr);
    expectBackground(snapshotOf(*editor), kLookBackground);

    // Relinks and restores the blue, so linked.png shows the sequencer's usual colour.
    gate->gateLink().assignToRow(0, 0);
    linkStore(block.slots[0].colour, kSequencerBlue.getARGB());
    parts.refresh();
    const auto linked = snapshotOf(*editor);
    saveRendered(linked, "linked.png");
    expectBackground(linked, kSequencerBlue);
}
