#include "EditorTestSupport.h"

#include "look/CustomConfirmDialog.h"
#include "look/CustomMessageDialog.h"
#include "sequencer/editor/SequencerEditorFactory.h"
#include "support/VirtualDisplay.h"

void HostLog::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float)
{
    events.add("value " + juce::String(index));
}

void HostLog::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.nonParameterStateChanged)
        events.add("state");
}

void HostLog::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    events.add("begin " + juce::String(index));
}

void HostLog::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    events.add("end " + juce::String(index));
}

juce::StringArray HostLog::eventsOf(int parameterIndex) const
{
    juce::StringArray found;
    for (const auto& event : events)
        if (event.fromFirstOccurrenceOf(" ", false, false) == juce::String(parameterIndex))
            found.add(event.upToFirstOccurrenceOf(" ", false, false));
    return found;
}

int HostLog::stateNotices() const { return static_cast<int>(std::count(events.begin(), events.end(), "state")); }

void EditorTest::SetUp()
{
    ProcessorTest::SetUp();
    processor = std::make_unique<CorvaneMainProcessor>(getLinkContext(), createSequencerEditor);
    processor->enableAllBuses();
    processor->prepareToPlay(kSampleRate, kBlockSize);
    pumpMessages(30); // the constructor's own notices and deliveries
    processor->addListener(&host);
    editor = std::make_unique<TestEditor>(940, 600);
}

void EditorTest::TearDown()
{
    closeAllConfirmDialogs();
    closeAllMessageDialogs();
    editor.reset();
    processor->removeListener(&host);
    processor.reset();
    ProcessorTest::TearDown();
}

void MainEditorTest::SetUp()
{
    ProcessorTest::SetUp();
    processor = makeProcessor();
    linkStore(block().preferredTargetSlot, -1); // no gate joins by itself
    processor->addListener(&host);
}

void MainEditorTest::TearDown()
{
    processor->removeListener(&host);
    processor.reset();
    ProcessorTest::TearDown();
}

std::unique_ptr<CorvaneMainProcessor> MainEditorTest::makeProcessor()
{
    auto p = std::make_unique<CorvaneMainProcessor>(getLinkContext(), createSequencerEditor);
    p->enableAllBuses();
    p->prepareToPlay(kSampleRate, kBlockSize);
    pumpMessages(30); // the constructor's own notices and deliveries
    return p;
}

std::unique_ptr<CorvaneMainEditor> MainEditorTest::openEditor(CorvaneMainProcessor& p, bool onDesktop)
{
    // Not the processor's active editor, which only a host's wrapper may delete.
    std::unique_ptr<CorvaneMainEditor> editor(dynamic_cast<CorvaneMainEditor*>(p.createEditor()));
    if (editor == nullptr)
    {
        ADD_FAILURE() << "the processor made no CorvaneMainEditor";
        return editor;
    }
    if (onDesktop)
        showOnTheVirtualDisplay(*editor);
    return editor;
}

int MainEditorTest::addGateOn(const juce::String& name, std::uint64_t id, int slot, int row)
{
    const int gate = addGate(name, id);
    EXPECT_TRUE(assignGate(context, gate, slot, row));
    return gate;
}

void Mouse::send(juce::Component& target, juce::Point<int> position, bool down)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr) << "the component is not on the display";
    const auto inPeer = peer->getComponent().getLocalPoint(&target, position).toFloat();
    const auto buttons = down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
#if JUCE_WINDOWS
    // Windows reports pointer moves of its own (when a window appears or
    // changes under the pointer), which JUCE takes with the buttons this
    // mouse holds: a drag to wherever the pointer is. The pointer is put where
    // this mouse is, so that such a move goes nowhere.
    juce::Desktop::setMousePosition(peer->localToGlobal(inPeer).roundToInt());
#endif
    // What the window system's event handler records before it hands the
    // event on; popup menus read it.
    juce::ModifierKeys::currentModifiers = buttons;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
}

void Mouse::moveTo(juce::Component& target, juce::Point<int> position)
{
    now += 10;
    send(target, position, false);
}

void Mouse::press(juce::Component& target, juce::Point<int> position)
{
    now += 1000;
    send(target, position, true);
}

void Mouse::dragTo(juce::Component& target, juce::Point<int> position)
{
    now += 10;
    send(target, position, true);
}

void Mouse::release(juce::Component& target, juce::Point<int> position)
{
    now += 10;
    send(target, position, false);
}

void Mouse::click(juce::Component& target, juce::Point<int> position)
{
    // The target may go during the release: send it through the window.
    juce::Component::SafePointer<juce::Component> window(target.getTopLevelComponent());
    const auto inWindow = window->getLocalPoint(&target, position);
    press(*window, inWindow);
    if (window != nullptr)
        release(*window, inWindow);
}

void Mouse::doubleClick(juce::Component& target, juce::Point<int> position)
{
    click(target, position);
    now += 50;
    send(target, position, true);
    release(target, position);
}

void Mouse::wheel(juce::Component& target, juce::Point<int> position, float deltaY)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr) << "the component is not on the display";
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    now += 1000;
    const auto inPeer = peer->getComponent().getLocalPoint(&target, position).toFloat();
    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, inPeer, now, details);
}
