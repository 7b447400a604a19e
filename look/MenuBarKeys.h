#pragma once

// The editors' key listener. It consumes no key, and it can take itself off
// the component it listens to. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace CorvaneHost
{
class MenuBarKeys : public juce::KeyListener
{
public:
    MenuBarKeys() = default;
    ~MenuBarKeys() override;

    // Listens to `component` until detached (or until the component goes).
    void attachTo(juce::Component& component);

    // Takes the listener off the component it listens to, when that still
    // exists, and forgets it. Does nothing when attached to none.
    void detach();

    bool keyPressed(const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged(bool isKeyDown, juce::Component*) override;

private:
    juce::WeakReference<juce::Component> attachedTo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MenuBarKeys)
};
} // namespace CorvaneHost
