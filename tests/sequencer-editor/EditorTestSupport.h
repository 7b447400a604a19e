#pragma once

// What the sequencer editor's tests share: a real processor on the test
// process's block, an editor stand-in on the virtual display, a log of what
// the processor tells its host, and mouse input through the window with a
// clock of its own.

#include "look/LookTestSupport.h"
#include "sequencer/ProcessorTestSupport.h"

#include "sequencer/editor/CorvaneMainEditor.h"
#include "support/CorvaneMainEditorTestAccess.h"
#include "support/DialogTestAccess.h"

#include <memory>

// Everything the processor tells its host, in order: "begin <index>",
// "value <index>", "end <index>" for parameters, "state" for a change of
// non-parameter state.
struct HostLog : juce::AudioProcessorListener
{
    juce::StringArray events;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    // The events of one parameter, and the state notices, in order.
    juce::StringArray eventsOf(int parameterIndex) const;
    int stateNotices() const;
    void clear() { events.clear(); }
};

// A prepared processor with its host log, and an editor stand-in on the display.
struct EditorTest : ProcessorTest
{
    std::unique_ptr<CorvaneMainProcessor> processor;
    std::unique_ptr<TestEditor> editor;
    HostLog host;

    void SetUp() override;
    void TearDown() override;

    // The raw value of a parameter, as the processor's parameter tree holds it.
    float raw(const char* id) { return parameterValue(*processor, id); }
};

// Prepared processors with their host logs, and their editor windows as a
// host opens them. No gate joins a sequencer by itself.
struct MainEditorTest : ProcessorTest
{
    std::unique_ptr<CorvaneMainProcessor> processor;
    HostLog host;

    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<CorvaneMainProcessor> makeProcessor();
    // The editor the processor creates, shown on the display or not.
    std::unique_ptr<CorvaneMainEditor> openEditor(CorvaneMainProcessor&, bool onDesktop = true);
    std::unique_ptr<CorvaneMainEditor> openEditor(bool onDesktop = true) { return openEditor(*processor, onDesktop); }

    // A gate that has claimed an entry, assigned to `row` of `slot`.
    int addGateOn(const juce::String& name, std::uint64_t id, int slot, int row);
};

// Mouse input sent through the window that shows the target, as the window
// system sends it. Its clock moves a second on at every press, so separate
// gestures never make a double click by accident; doubleClick makes one.
class Mouse
{
public:
    // Moves without a button.
    void moveTo(juce::Component& target, juce::Point<int> position);
    void press(juce::Component& target, juce::Point<int> position);
    // Moves with the button held: a drag once pressed.
    void dragTo(juce::Component& target, juce::Point<int> position);
    void release(juce::Component& target, juce::Point<int> position);
    void click(juce::Component& target, juce::Point<int> position);
    void clickCentreOf(juce::Component& target) { click(target, target.getLocalBounds().getCentre()); }
    void doubleClick(juce::Component& target, juce::Point<int> position);
    void wheel(juce::Component& target, juce::Point<int> position, float deltaY);

private:
    void send(juce::Component& target, juce::Point<int> position, bool down);

    juce::int64 now = juce::Time::currentTimeMillis();
};
