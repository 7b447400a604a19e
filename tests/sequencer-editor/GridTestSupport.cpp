#include "GridTestSupport.h"

namespace
{
// The poll period, about thirty polls a second.
constexpr int kPollMillis = 33;
} // namespace

GridShell::GridShell(CorvaneMainProcessor& p) : TestEditor(940, 600), processor(p)
{
    // Only `otherControl` can take the focus, so a test can pull the focus away from a rename
    // field by handing it there.
    setWantsKeyboardFocus(false);
    otherControl.setWantsKeyboardFocus(true);
    otherControl.setBounds(10, 10, 40, 20);
    addAndMakeVisible(otherControl);

    grid = std::make_unique<SequencerGridComponent>(processor, processor.getModel(), lookAndFeel);
    // Counts the grid's repaint requests so tests can see them, and repaints the whole shell as
    // the window would.
    grid->onRepaintRequest = [this] {
        ++editorRepaintRequests;
        repaint();
    };
    addAndMakeVisible(*grid);

    changes = std::make_unique<SequencerChangeProbe>(processor, [this](auto what) {
        if (grid == nullptr)
            return;
        // A pattern change only needs the grid repainted; any other change makes it rebuild
        // through `refresh`.
        if (what == SequencerChangeProbe::Change::pattern)
            grid->repaint();
        else
            grid->refresh();
    });

    // Places the grid now that it exists, then refreshes it once so it is filled before the first
    // timer tick.
    resized();
    grid->refresh();
    startTimer(kPollMillis);
}

GridShell::~GridShell()
{
    // Stops the poll and drops the probe first, so no tick or change callback reaches a grid that
    // is being destroyed.
    stopTimer();
    changes.reset();
}

void GridShell::resized()
{
    if (grid != nullptr)
        grid->setBounds(10, 140, 920, 430); // the window's grid at 940 x 600
}

void GridShell::pollRows()
{
    processor.getGateRoster().pollAssignedRows();
    if (grid == nullptr)
        return;
    grid->refresh();
    grid->getPanel().setAlpha(processor.getModel().fields().bypassAllSends ? 0.35f : 1.0f);
}

void GridTest::SetUp()
{
    ProcessorTest::SetUp();
    p = std::make_unique<CorvaneMainProcessor>();
    linkStore(block().preferredTargetSlot, -1); // no automatic claiming
    p->addListener(&notices);
}

void GridTest::TearDown()
{
    // The shell holds a reference to the processor, so it has to go before `p` is reset.
    shell.reset();
    p->removeListener(&notices);
    p.reset();
    ProcessorTest::TearDown();
}

int GridTest::addGateOnRow(const juce::String& name, std::uint64_t id, int row)
{
    const int gate = addGate(name, id);
    EXPECT_TRUE(assignGate(context, gate, p->getSlotIndex(), row));
    return gate;
}

void GridTest::showShell()
{
    shell = std::make_unique<GridShell>(*p);
    shell->pollRows();
    // Showing the shell may notify the host; clearing the count makes tests count only what
    // follows.
    notices.stateChanges = 0;
}

juce::Point<float> GridTest::cellCentre(int step, int line)
{
    // The step width comes from the length of the row lane: at 920 px and 16 steps it is 57.5 px,
    // which puts the centre of step 0 at 28.75.
    const float cw = static_cast<float>(panel().getWidth()) / static_cast<float>(model().fields().rowLane.size());
    const float ch = static_cast<float>(panel().getHeight()) / static_cast<float>(panel().rowList.size());
    return { (static_cast<float>(step) + 0.5f) * cw, (static_cast<float>(line) + 0.5f) * ch };
}

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                              int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The component is both the event target and its originator, the mouse-down position and time
    // equal the event's own, and the trailing false marks the press as not dragged.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

std::vector<MenuItemSeen> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<MenuItemSeen> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            items.push_back({ item.itemID, item.text, item.isEnabled });
    }
    return items;
}
