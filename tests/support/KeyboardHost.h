#pragma once

// A host's window holding a plug-in's editor, as a test drives it: clicks
// sent to the plug-in's window, keys typed as on the keyboard, and where the
// window system's input focus is. Hosts make that window in different ways,
// and keep the keyboard in different places: HostWindow is a JUCE window
// that holds the focus itself; GtkHostWindow is a GTK window holding a
// socket, as Ardour's plug-in windows are, under a window manager.

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>
#include <string>

class KeyboardHost
{
public:
    enum class Kind
    {
        juceWindow,
        gtkSocket
    };

    // The host's window of `kind` holding `editor` in the plug-in's window.
    static std::unique_ptr<KeyboardHost> make(Kind kind, juce::Component& editor);
    static std::string nameOf(Kind kind);
    // Why no window of `kind` can be made on this system (a test of it is
    // skipped, saying so); null where one can.
    static const char* whyUnavailable(Kind kind);

    virtual ~KeyboardHost() = default;

    // The keys the host was given, in order.
    juce::Array<juce::KeyPress> keys;

    // The plug-in's window (or one inside it) holds the input focus.
    virtual bool pluginHoldsKeys() = 0;
    // A key typed now reaches the host.
    virtual bool hostHoldsKeys() = 0;

    // A click at `position` in `target`'s coordinates (`button` 3: a right
    // click) on the plug-in's window; returns once the editor has had it.
    virtual void click(juce::Component& target, juce::Point<int> position, unsigned int button = 1) = 0;
    void clickCentreOf(juce::Component& target);

    // Each key (support/TypedKeys.h) typed as on the keyboard; returns once
    // the window it went to has handled it.
    virtual void type(std::initializer_list<unsigned long> keysyms) = 0;

protected:
    // Sends the click to the native window `window` at `position` in it, and
    // runs the message loop until the click's release has reached a component.
    static void clickAndWait(void* window, juce::Point<int> position, unsigned int button);
};
