#pragma once

// A host's window holding a plug-in's own window, as JUCE's VST3 wrapper
// makes it: the editor inside a component of its own that is put into the
// host's native window (an X window on Linux, a child window on Windows). The
// host takes every key it is given, and holds the window system's input focus
// to begin with. Input reaches both through the window system
// (support/NativeWindows.h): clicks sent to the plug-in's window, keys to
// whichever window holds the input focus, as typed on the keyboard.

#include "KeyboardHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class HostWindow : public juce::Component, public KeyboardHost
{
public:
    // Puts the host's window on the virtual display, `editor` inside the
    // plug-in's window at (30, 40) in it, and gives the host the input focus.
    explicit HostWindow(juce::Component& editor);
    ~HostWindow() override;

    bool pluginHoldsKeys() override;
    bool hostHoldsKeys() override;
    void click(juce::Component& target, juce::Point<int> position, unsigned int button = 1) override;
    using KeyboardHost::clickCentreOf;
    // Each key goes to the window that holds the input focus.
    void type(std::initializer_list<unsigned long> keysyms) override;

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;

private:
    struct PluginWindow : juce::Component
    {
        void resized() override;
    };

    juce::Component& editor;
    PluginWindow plugin;
};
