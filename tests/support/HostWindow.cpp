/*
 * A plain JUCE window on the virtual display acts as the host, and keys it receives are collected
 * in keys. The editor sits in a child desktop window at (30, 40) inside it. Which window holds the
 * keyboard is asked of the platform for each native window.
 */
#include "HostWindow.h"

#include "JuceTestSupport.h"
#include "NativeWindows.h"
#include "VirtualDisplay.h"

#include "platform/HostKeyboard.h"

#include <gtest/gtest.h>

HostWindow::HostWindow(juce::Component& editorToHold) : editor(editorToHold)
{
    setWantsKeyboardFocus(true);
    setSize(1000, 700);
    showOnTheVirtualDisplay(*this);

    plugin.addAndMakeVisible(editor);
    plugin.setBounds(30, 40, editor.getWidth(), editor.getHeight());
    // Passing the host's native handle makes the plug-in a native child of the host window, as a
    // host's parent window would.
    plugin.addToDesktop(0, getWindowHandle());
    plugin.setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return plugin.isShowing() && plugin.getPeer() != nullptr; }, 2000));

    // The host takes the focus first, so each test starts with keys going to the host rather than
    // the plug-in.
    grabKeyboardFocus();
    EXPECT_TRUE(pumpUntil([&] { return hostHoldsKeys(); }, 2000));
}

HostWindow::~HostWindow()
{
    plugin.removeFromDesktop();
    plugin.removeChildComponent(&editor);
}

bool HostWindow::pluginHoldsKeys() { return platform::windowHoldsKeyboard(plugin.getWindowHandle()); }

// The second check keeps a focused plug-in window from counting as the host's.
bool HostWindow::hostHoldsKeys() { return platform::windowHoldsKeyboard(getWindowHandle()) && ! pluginHoldsKeys(); }

void HostWindow::click(juce::Component& target, juce::Point<int> position, unsigned int button)
{
    // The point is converted from target's coordinates to the plug-in window's before the click.
    clickAndWait(plugin.getWindowHandle(), plugin.getLocalPoint(&target, position), button);
}

void HostWindow::type(std::initializer_list<unsigned long> keysyms)
{
    for (const auto keysym : keysyms)
    {
        EXPECT_TRUE(typeKeyIntoFocusedWindow(keysym)) << "no window holds the input focus";
        // Host and plug-in are this process's windows: the key has been
        // handled once nothing is pending.
        pumpPending();
    }
}

bool HostWindow::keyPressed(const juce::KeyPress& key)
{
    keys.add(key);
    // Returning true consumes the key, so it goes no further.
    return true;
}

void HostWindow::paint(juce::Graphics& g) { g.fillAll(juce::Colours::darkgrey); }

void HostWindow::PluginWindow::resized()
{
    // Keeps the editor filling the plug-in window whenever that window is resized.
    if (auto* child = getChildComponent(0))
        child->setBounds(getLocalBounds());
}
