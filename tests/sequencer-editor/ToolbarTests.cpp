/*
 * Exercises ToolbarPanel inside the test editor. The tests cover where its buttons, labels and
 * step box sit at two heights, with and without the editor's external controls. They check that
 * every way of changing the step count reaches the host as begin, value and end gestures with the
 * right number of edit notices. They also cover randomize, reset, bypass, and claim or release
 * behind a confirm dialog. Each test gets a fresh toolbar over the editor's processor, with onEdit
 * recorded into edits. startAt sets a step count and then clears both logs, so each check sees
 * only its own events.
 */
#include "EditorTestSupport.h"

#include "look/CustomConfirmDialog.h"
#include "look/NoKeyTextButton.h"
#include "look/Theme.h"
#include "look/ThemeFonts.h"
#include "sequencer/editor/ToolbarPanel.h"
#include "shared/link/BlockInitialisers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Index of the step count parameter, used to filter the host's event log.
constexpr int kNumSteps = ParameterIndex::numSteps;

struct ToolbarTest : EditorTest
{
    std::unique_ptr<ToolbarPanel> toolbar;
    juce::StringArray edits; // what the toolbar asked the editor to notify

    void SetUp() override
    {
        EditorTest::SetUp();
        // The processor claims no waiting gate of its own accord here.
        linkStore(block().preferredTargetSlot, -1);
        // The toolbar uses the same parameter tree and look as the editor, so it reacts to
        // setParameter calls made on the processor.
        toolbar = std::make_unique<ToolbarPanel>(*processor, processor->getParameterTree(), editor->lookAndFeel);
        toolbar->onEdit = [this](const juce::String& action) { edits.add(action); };
        editor->addAndMakeVisible(*toolbar);
        // The layout test assumes this width of 920.
        toolbar->setBounds(10, 58, 920, 72);
    }

    void TearDown() override
    {
        // The toolbar goes before the base TearDown, while its parent editor and the processor
        // still exist.
        toolbar.reset();
        EditorTest::TearDown();
    }

    // The step box is reached through the toolbar's internals.
    StepValueBox& box() { return internals(*toolbar).getStepBox(); }
    juce::Point<int> boxCentre() { return box().getLocalBounds().getCentre(); }

    // The step count set as a host would, shown by the box, and a clean log.
    void startAt(int steps)
    {
        setParameter(*processor, "numSteps", static_cast<float>(steps));
        // Waits, because the box follows the parameter asynchronously; a failure names the step
        // count.
        ASSERT_TRUE(pumpUntil([&] { return box().getValue() == steps; }, 1000)) << steps;
        host.clear();
        edits.clear();
    }

    // One change gesture of "numSteps" per change, nothing else of it.
    static juce::StringArray gestures(int changes)
    {
        // For example, gestures(2) is begin, value, end, begin, value, end.
        juce::StringArray expected;
        for (int i = 0; i < changes; ++i)
            expected.addArray({ "begin", "value", "end" });
        return expected;
    }

    // The parameter's raw value, rounded to the step count it stands for.
    int steps() { return juce::roundToInt(raw("numSteps")); }

    // No gate entries, and no row of the processor's slot holding a gate.
    void clearGates()
    {
        // Resets every gate entry and every row's gate flag, so each case starts with only the
        // gates it adds.
        for (auto& entry : block().gates)
            initGateEntry(entry);
        for (auto& row : slotOf(*processor).rows)
            linkStore(row.hasGate, 0);
    }
};

// Joins events with spaces for failure messages.
juce::String describe(const juce::StringArray& events) { return events.joinIntoString(" "); }
} // namespace

TEST_F(ToolbarTest, ControlsSitInOneRowAcrossTheStrip)
{
    NoKeyTextButton gaps, repeats, gridStep;
    // Text width in the toolbar's font (10 pt, weight 600), rounded up to whole pixels.
    const auto width = [](const char* text) {
        return static_cast<int>(std::ceil(Theme::Fonts::getFont(10.0f, 600.0f).getStringWidthFloat(text)));
    };
    // The three track buttons share the width of "RELEASE TRACKS" plus 16. Randomize and Reset
    // share the wider of their two labels plus 16.
    const int track = width("RELEASE TRACKS") + 16;
    const int pattern = juce::jmax(width("Randomize"), width("Reset")) + 16;

    // The second pass hands over the external controls; the setSize calls below run the layout
    // again.
    for (const bool external : { false, true })
    {
        if (external)
            toolbar->setExternalControls(&gaps, &repeats, &gridStep);

        // Each control is 26 pixels high and centred: (72 − 26) / 2 = 23, and at height 20, (20 −
        // 26) / 2 = −3.
        for (const auto& [height, y] : { std::pair { 72, 23 }, std::pair { 20, -3 } })
        {
            SCOPED_TRACE(juce::String(height) + (external ? " with the editor's controls" : ""));
            toolbar->setSize(920, height);

            // Track buttons fill from the right edge leftward with 4-pixel gaps: Release, then
            // Claim, then Bypass.
            EXPECT_EQ(internals(*toolbar).getReleaseButton().getBounds(),
                      juce::Rectangle<int>(920 - track, y, track, 26));
            EXPECT_EQ(internals(*toolbar).getClaimButton().getBounds(),
                      juce::Rectangle<int>(920 - 2 * track - 4, y, track, 26));
            EXPECT_EQ(internals(*toolbar).getBypassButton().getBounds(),
                      juce::Rectangle<int>(920 - 3 * track - 8, y, track, 26));
            EXPECT_EQ(internals(*toolbar).getRandomizeButton().getBounds(), juce::Rectangle<int>(0, y, pattern, 26));
            EXPECT_EQ(internals(*toolbar).getResetButton().getBounds(),
                      juce::Rectangle<int>(pattern + 4, y, pattern, 26));

            // Reset ends at 2 × pattern + 4; an 8-pixel gap follows.
            int x = 2 * pattern + 12;
            if (external)
            {
                EXPECT_EQ(gaps.getBounds(), juce::Rectangle<int>(x, y, 56, 26));
                EXPECT_EQ(repeats.getBounds(), juce::Rectangle<int>(x + 60, y, 70, 26));
                // Gaps 56 + gap 4 + Repeats 70 + gap 8 = 138.
                x += 138;
            }
            const int grid = width("GRID") + 4;
            EXPECT_EQ(internals(*toolbar).getGridLabel().getBounds(), juce::Rectangle<int>(x, y, grid, 26));
            if (external)
                EXPECT_EQ(gridStep.getBounds(), juce::Rectangle<int>(x + grid + 4, y, 72, 26));
            // With external controls, the label is followed by gap 4, the 72-wide grid step
            // control and gap 8, which makes 84; without them, just 4.
            x += grid + (external ? 84 : 4);

            const int stepsText = width("STEPS");
            EXPECT_EQ(internals(*toolbar).getStepsLabel().getBounds(), juce::Rectangle<int>(x, y, stepsText + 4, 26));
            // The box is 36 wide and starts 4 pixels after the STEPS label, whose width is its
            // text plus 4.
            EXPECT_EQ(box().getBounds(), juce::Rectangle<int>(x + stepsText + 8, y, 36, 26));
        }
    }
    // The external controls become the toolbar's children and are detached when it is destroyed,
    // so they stay valid locals.
    EXPECT_EQ(gaps.getParentComponent(), toolbar.get());
    toolbar.reset(); // the editor's controls outlive the toolbar
    EXPECT_EQ(gaps.getParentComponent(), nullptr);
}

TEST_F(ToolbarTest, DraggingTheStepBoxMakesOneGesturePerChange)
{
    const struct
    {
        int pixelsUp;
        int expected;
    } cases[] = {
        { 10, 19 }, // 2.5 steps round away from zero
        { 6, 18 },  // 1.5 likewise
        { -40, 6 }, { 300, 32 }, { -300, 1 },
    };

    Mouse mouse;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pixelsUp);
        startAt(16);
        const auto from = boxCentre();
        mouse.press(box(), from);
        // A press alone already starts the drag.
        EXPECT_TRUE(box().isDragging());
        mouse.dragTo(box(), from.translated(0, -c.pixelsUp));
        mouse.release(box(), from.translated(0, -c.pixelsUp));

        EXPECT_EQ(box().getValue(), c.expected);
        EXPECT_EQ(steps(), c.expected);
        // The single dragTo makes one change, so there is one gesture, and the release asks for
        // one edit notice.
        EXPECT_EQ(host.eventsOf(kNumSteps), gestures(1)) << describe(host.events);
        EXPECT_EQ(edits, juce::StringArray("Change step count"));
    }

    // A slow drag: each new value is a gesture of its own; moves that change
    // nothing make none; the drag's end asks for one notice.
    startAt(16);
    const auto from = boxCentre();
    mouse.press(box(), from);
    // 4 px is 1 step (17), 5 px is 1.25 (still 17), 8 px is 2 (18), 9 px is 2.25 (still 18), 12 px
    // is 3 (19): three new values, three gestures.
    for (const int up : { 4, 5, 8, 9, 12 }) // 17, 17, 18, 18, 19
        mouse.dragTo(box(), from.translated(0, -up));
    // No edit notice before the release.
    EXPECT_TRUE(edits.isEmpty());
    mouse.release(box(), from.translated(0, -12));
    EXPECT_EQ(steps(), 19);
    EXPECT_EQ(host.eventsOf(kNumSteps), gestures(3)) << describe(host.events);
    EXPECT_EQ(edits, juce::StringArray("Change step count"));
    EXPECT_EQ(host.stateNotices(), 0); // the editor sends it, not the toolbar
}

TEST_F(ToolbarTest, WheelKeysAndDoubleClickEachMakeOneGesturePerChange)
{
    Mouse mouse;
    const struct
    {
        const char* what;
        int start;
        std::function<bool(ToolbarTest&)> act; // returns whether a key was used
        int expected;
        bool used;
        int edits;
    } cases[] = {
        { "wheel up", 16,
          [&](ToolbarTest& t) {
              // Each wheel case returns true whatever the wheel does. Up or down moves one step,
              // the top stays at 32, and a 0.0005 nudge changes nothing.
              mouse.wheel(t.box(), t.boxCentre(), 0.2f);
              return true;
          },
          17, true, 0 },
        { "wheel down", 16,
          [&](ToolbarTest& t) {
              mouse.wheel(t.box(), t.boxCentre(), -0.2f);
              return true;
          },
          15, true, 0 },
        { "wheel up at the top", 32,
          [&](ToolbarTest& t) {
              mouse.wheel(t.box(), t.boxCentre(), 0.5f);
              return true;
          },
          32, true, 0 },
        { "a wheel nudge below 0.001", 16,
          [&](ToolbarTest& t) {
              mouse.wheel(t.box(), t.boxCentre(), 0.0005f);
              return true;
          },
          16, true, 0 },
        { "Page Up", 10, [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::pageUpKey)); },
          14, true, 0 },
        { "Page Up near the top", 30,
          [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::pageUpKey)); }, 32, true, 0 },
        { "Page Up at the top", 32,
          [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::pageUpKey)); }, 32, true, 0 },
        { "Page Down", 10,
          [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::pageDownKey)); }, 6, true, 0 },
        { "Page Down near the bottom", 3,
          [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::pageDownKey)); }, 1, true, 0 },
        { "cursor up", 10, [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::upKey)); },
          11, true, 0 },
        { "cursor down", 10,
          [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::downKey)); }, 9, true, 0 },
        { "Home", 10, [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress(juce::KeyPress::homeKey)); }, 10,
          false, 0 },
        { "a letter", 10, [](ToolbarTest& t) { return pressKey(*t.editor, juce::KeyPress('a')); }, 10, false, 0 },
        // Each of its two clicks starts and ends a drag as well.
        { "double click", 21,
          [&](ToolbarTest& t) {
              // A double click sets the count to 16, here down from 21.
              mouse.doubleClick(t.box(), t.boxCentre());
              return true;
          },
          16, true, 2 },
    };

    // Every case has focus on the box, expects one gesture exactly when the value changed, and
    // expects no edit notice except for the double click's two.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        startAt(c.start);
        // Keys reach the box only once it has focus, which arrives through messages, hence the
        // wait.
        box().grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return box().hasKeyboardFocus(false); }, 2000));

        EXPECT_EQ(c.act(*this), c.used);
        EXPECT_EQ(box().getValue(), c.expected);
        EXPECT_EQ(steps(), c.expected);
        EXPECT_EQ(host.eventsOf(kNumSteps), gestures(c.expected != c.start ? 1 : 0)) << describe(host.events);
        EXPECT_EQ(edits.size(), c.edits);
    }
}

TEST_F(ToolbarTest, TheStepBoxFollowsTheParameterExceptWhileDragged)
{
    startAt(9);
    EXPECT_EQ(box().getValue(), 9);

    Mouse mouse;
    const auto from = boxCentre();
    mouse.press(box(), from);
    // 8 px up is 2 steps: 9 becomes 11.
    mouse.dragTo(box(), from.translated(0, -8)); // 11
    setParameter(*processor, "numSteps", 5.0f);  // automation meanwhile
    pumpMessages(100);
    // While the drag is held, the box ignores the automated 5.
    EXPECT_EQ(box().getValue(), 11);

    mouse.release(box(), from.translated(0, -8));
    // After the release it catches up with the parameter.
    EXPECT_TRUE(pumpUntil([&] { return box().getValue() == 5; }, 1000));
    EXPECT_TRUE(edits.contains("Change step count"));
}

TEST_F(ToolbarTest, RandomizeAndResetEditThePatternWithOneNoticeEach)
{
    Mouse mouse;
    // The seed is read through the processor's internals before the click.
    const auto seedBefore = internals(*processor).model().fields().rowSeed.load();
    mouse.clickCentreOf(internals(*toolbar).getRandomizeButton());
    EXPECT_NE(internals(*processor).model().fields().rowSeed.load(), seedBefore);
    EXPECT_EQ(host.stateNotices(), 1);
    // Randomize writes rowSeed as a lone value event, with no begin or end, plus one state notice.
    EXPECT_EQ(host.eventsOf(ParameterIndex::rowSeed), juce::StringArray("value"));

    // With the rows locked, nothing at all.
    setParameter(*processor, "lockRows", 1.0f);
    pumpMessages(40);
    host.clear();
    const auto lockedSeed = internals(*processor).model().fields().rowSeed.load();
    mouse.clickCentreOf(internals(*toolbar).getRandomizeButton());
    EXPECT_EQ(internals(*processor).model().fields().rowSeed.load(), lockedSeed);
    EXPECT_EQ(host.stateNotices(), 0);

    int resets = 0;
    toolbar->onPatternReset = [&] { ++resets; };
    // fillRow(1, {}) runs before the reset, which must then bring every step's activeRow back to
    // 0.
    processor->fillRow(1, {});
    host.clear();
    mouse.clickCentreOf(internals(*toolbar).getResetButton());
    const auto& model = processor->getModel();
    for (std::size_t step = 0; step < model.fields().rowLane.size(); ++step)
        EXPECT_EQ(model.fields().rowLane[step].activeRow, 0) << step;
    EXPECT_EQ(host.stateNotices(), 1);
    // onPatternReset runs once per reset click.
    EXPECT_EQ(resets, 1);
}

TEST_F(ToolbarTest, BypassWritesTheFlagAndTheSlotWordAndTellsTheHost)
{
    Mouse mouse;
    auto& button = internals(*toolbar).getBypassButton();
    // The bypass word in the processor's shared slot, checked alongside the model flag.
    auto& word = slotOf(*processor).bypassAllSends;

    mouse.clickCentreOf(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(processor->getModel().fields().bypassAllSends);
    EXPECT_EQ(linkLoad(word), 1);
    mouse.clickCentreOf(button);
    EXPECT_FALSE(processor->getModel().fields().bypassAllSends);
    EXPECT_EQ(linkLoad(word), 0);
    EXPECT_EQ(host.events, juce::StringArray({ "state", "state" })) << "one notice per click, no parameter";

    // A state load with the flag on turns the button on.
    processor->getPatternEdits().setBypassAllSends(true);
    const auto bypassedState = saveState(*processor);
    // The flag is turned off before loading, so the load itself has to turn the button on. The
    // waits are needed because the button follows the flag on a timer.
    processor->getPatternEdits().setBypassAllSends(false);
    pumpUntil([&] { return ! button.getToggleState(); }, 1000);
    processor->setStateInformation(bypassedState.getData(), static_cast<int>(bypassedState.getSize()));
    EXPECT_TRUE(pumpUntil([&] { return button.getToggleState(); }, 1000));

    // Held under the mouse, the button keeps its state until released.
    mouse.press(button, button.getLocalBounds().getCentre());
    processor->getPatternEdits().setBypassAllSends(false);
    pumpMessages(120);
    EXPECT_TRUE(button.getToggleState());
    // After an off-button release, the button catches up with the flag that was cleared while it
    // was held.
    mouse.release(button, { -20, -20 }); // released off the button: no click
    EXPECT_TRUE(pumpUntil([&] { return ! button.getToggleState(); }, 1000));
    EXPECT_FALSE(processor->getModel().fields().bypassAllSends);
}

TEST_F(ToolbarTest, ClaimAndReleaseActOnlyWhenConfirmed)
{
    enum class Answer
    {
        returnKey,
        escape,
        confirmButton
    };
    const struct
    {
        const char* what;
        bool claim; // else release
        Answer answer;
        bool closes;
        // closes means the dialog went away; acts means the gate assignments changed. Return
        // confirms a claim but does nothing to a release, leaving its dialog open.
        bool acts;
    } cases[] = {
        { "claim, Return", true, Answer::returnKey, true, true },
        { "claim, Escape", true, Answer::escape, true, false },
        { "claim, the button", true, Answer::confirmButton, true, true },
        { "release, Return does nothing", false, Answer::returnKey, false, false },
        { "release, Escape", false, Answer::escape, true, false },
        { "release, the button", false, Answer::confirmButton, true, true },
    };

    Mouse mouse;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case starts from no gates and adds two.
        clearGates();
        const int first = addGate("Kick", 1);
        const int second = addGate("Snare", 2);
        if (! c.claim)
        {
            // Release cases claim first so there is something to release, and they mark row 40 as
            // gated.
            processor->getGateRoster().claimUnassignedGates();
            // A row whose gate no entry names any more is cleared too.
            linkStore(slotOf(*processor).rows[40].hasGate, 1);
        }
        host.clear();

        mouse.clickCentreOf(c.claim ? internals(*toolbar).getClaimButton() : internals(*toolbar).getReleaseButton());
        // Exactly one dialog opens, inside the editor. Its second button confirms and is labelled
        // with the action.
        ASSERT_EQ(getOpenConfirmDialogs().size(), 1);
        juce::Component::SafePointer<CustomConfirmDialog> dialog(getOpenConfirmDialogs().getFirst());
        EXPECT_EQ(dialog->getParentComponent(), editor.get());
        EXPECT_EQ(internals(*dialog).getButtons()[1]->getButtonText(), c.claim ? "Claim" : "Release");
        // Keys are sent only after the dialog holds focus, so they reach it.
        ASSERT_TRUE(pumpUntil([&] { return dialog != nullptr && dialog->hasKeyboardFocus(true); }, 2000));

        if (c.answer == Answer::confirmButton)
            mouse.clickCentreOf(*internals(*dialog).getButtons()[1]);
        else
            pressKey(
                *editor,
                juce::KeyPress(c.answer == Answer::escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        pumpMessages(30);

        EXPECT_EQ(dialog == nullptr, c.closes);
        const bool assigned =
            gateSlot(first) == processor->getSlotIndex() && gateSlot(second) == processor->getSlotIndex();
        // Both gates end up assigned to this slot exactly when claim equals acts. For example,
        // release with Escape has claim false and acts false, so the gates stay assigned.
        EXPECT_EQ(assigned, c.claim == c.acts);
        if (! c.claim && c.acts)
            for (const auto& row : slotOf(*processor).rows)
                EXPECT_EQ(linkLoad(row.hasGate), 0);
        EXPECT_EQ(host.stateNotices(), c.acts ? 1 : 0) << "the saved assignments changed";
        // Closes the dialog left open by "release, Return" before the next case.
        closeAllConfirmDialogs();
        pumpMessages(10);
    }
}

TEST_F(ToolbarTest, AnAnswerAfterTheToolbarWentDoesNothing)
{
    const int gate = addGate("Kick", 1);
    Mouse mouse;
    mouse.clickCentreOf(internals(*toolbar).getClaimButton());
    ASSERT_EQ(getOpenConfirmDialogs().size(), 1);
    juce::Component::SafePointer<CustomConfirmDialog> dialog(getOpenConfirmDialogs().getFirst());

    // The toolbar is destroyed while its dialog is open. Confirming then closes the dialog, and
    // the gate stays at slot −1.
    toolbar.reset();
    mouse.clickCentreOf(*internals(*dialog).getButtons()[1]);
    pumpMessages(30);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(gateSlot(gate), -1);
}

namespace
{
// An editor as a host's wrapper holds it: not the outermost component.
struct WrappedEditor : juce::AudioProcessorEditor
{
    // Adds nothing to the base editor; it only serves as an inner parent for the toolbar.
    explicit WrappedEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) {}
};
} // namespace

TEST_F(ToolbarTest, DialogsCoverTheEditorThatHoldsTheToolbar)
{
    WrappedEditor wrapped(*processor);
    editor->addAndMakeVisible(wrapped);
    wrapped.setBounds(20, 30, 900, 500);
    // The toolbar moves into the inner editor, so the dialog must attach to that editor and fill
    // its local bounds rather than the outer one.
    wrapped.addAndMakeVisible(*toolbar);

    Mouse mouse;
    mouse.clickCentreOf(internals(*toolbar).getReleaseButton());
    ASSERT_EQ(getOpenConfirmDialogs().size(), 1);
    const auto* dialog = getOpenConfirmDialogs().getFirst().getComponent();
    EXPECT_EQ(dialog->getParentComponent(), &wrapped);
    EXPECT_EQ(dialog->getBounds(), wrapped.getLocalBounds());

    closeAllConfirmDialogs();
    // The toolbar is destroyed while wrapped, its parent, still exists.
    toolbar.reset();
}

TEST_F(ToolbarTest, RenderedStrip)
{
    NoKeyTextButton gaps, repeats, gridStep;
    gaps.setButtonText("Gaps");
    repeats.setButtonText("Repeats");
    gridStep.setButtonText("1/16");
    gaps.setClickingTogglesState(true);
    gaps.setToggleState(true, juce::dontSendNotification);
    // Supplying the editor's controls renders the strip with its full set of items.
    toolbar->setExternalControls(&gaps, &repeats, &gridStep);
    processor->getPatternEdits().setBypassAllSends(true);
    startAt(24);
    // The Bypass button follows the flag on the toolbar's timer, which a
    // loaded machine may run late.
    ASSERT_TRUE(pumpUntil([&] { return internals(*toolbar).getBypassButton().getToggleState(); }, 3000));
    pumpMessages(40);

    // Clipping the editor snapshot to the toolbar's bounds makes image coordinates equal
    // toolbar-local ones.
    const auto image = snapshotOf(*editor).getClippedImage(toolbar->getBounds());
    saveRendered(image, "toolbar/toolbar-920x72.png");

    const auto background = editor->lookAndFeel.backgroundColour;
    // Maps a point in a child component to its pixel in the clipped image.
    const auto at = [&](juce::Component& c, int dx, int dy) {
        const auto p = toolbar->getLocalPoint(&c, juce::Point<int>(dx, dy));
        return image.getPixelAt(p.x, p.y);
    };
    const auto expectAt = [&](juce::Component& c, int dx, int dy, juce::Colour expected) {
        EXPECT_TRUE(isNear(at(c, dx, dy), expected)) << c.getName() << " (" << dx << ", " << dy << ") is "
                                                     << describe(at(c, dx, dy)) << ", expected " << describe(expected);
    };

    // The strip itself draws nothing.
    EXPECT_PIXEL(image, 600, 3, background);
    // Bodies: idle, on (bypass), the step box.
    expectAt(internals(*toolbar).getRandomizeButton(), 5, 4, composite(background, juce::Colour(0x40000000u)));
    expectAt(internals(*toolbar).getBypassButton(), 5, 4, composite(background, Theme::accentFill));
    expectAt(internals(*toolbar).getClaimButton(), 5, 4, composite(background, juce::Colour(0x40000000u)));
    expectAt(box(), 5, 4, composite(background, Theme::controlFill));
    // The step box's value in its accent colour somewhere in its middle.
    bool accentSeen = false;
    // Scans a 20 by 10 area of the box for any pixel within 24 of the accent blue.
    for (int x = 8; x < 28 && ! accentSeen; ++x)
        for (int y = 8; y < 18 && ! accentSeen; ++y)
            accentSeen = isNear(at(box(), x, y), Theme::buttonBlue, 24);
    EXPECT_TRUE(accentSeen);
}
