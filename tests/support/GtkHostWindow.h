#pragma once

// A host's plug-in window made as Ardour makes it on Linux: a GTK window
// holding a GtkSocket, whose X window the plug-in's window is put into (what
// JUCE's VST3 wrapper does with the parent a host passes to `attached`), with
// GTK's keyboard handling: the toolkit keeps the input focus on a small
// window of its own inside the top-level, and puts it there when the window
// manager asks the window to take the focus. Keys that reach the GTK window
// are the host's (Ardour acts on them: Space starts its transport).
//
// The window runs under WindowManagerDouble, which does what Openbox does: a
// click on a window focuses the top-level and asks it to take the focus,
// with the click's time. GTK answers that request on the message thread,
// which runs GTK's events as a host's GUI thread runs both; here it answers
// after the plug-in has handled the click, the order in which a field or a
// dialog that the click opens outruns GTK (seen in Ardour about every other
// time).
//
// Keys are typed as the window system delivers them: to the window holding
// the input focus or, while the pointer is over a window inside that one, to
// the window under the pointer. A click puts the pointer where it clicks.
//
// Message thread only; GTK is set up on first use and stays for the process.

#include "KeyboardHost.h"
#include "WindowManagerDouble.h"

#include <juce_gui_basics/juce_gui_basics.h>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

class GtkHostWindow : public KeyboardHost, private juce::Timer
{
public:
    // Shows the GTK window with `editor` in the plug-in's window inside its
    // socket, and waits until the window manager has given it the focus.
    explicit GtkHostWindow(juce::Component& editor);
    ~GtkHostWindow() override;

    bool pluginHoldsKeys() override;
    bool hostHoldsKeys() override;
    void click(juce::Component& target, juce::Point<int> position, unsigned int button = 1) override;
    void type(std::initializer_list<unsigned long> keysyms) override;

    // The window manager the GTK window runs under.
    WindowManagerDouble& windowManager() { return manager; }

private:
    struct PluginWindow : juce::Component
    {
        void resized() override;
    };

    void timerCallback() override;
    // Handles what GTK and the window manager have pending, then the message
    // loop's, until none of them has anything; the message loop alone while
    // GTK is held.
    void settle();
    bool runToolkit();
    // The window a key typed now goes to.
    unsigned long keyDestination();
    unsigned long topLevel() const;
    unsigned long pluginWindow();

    static int keyPressed(GtkWidget*, GdkEventKey* event, void* self);

    WindowManagerDouble manager;
    juce::Component& editor;
    PluginWindow plugin;
    GtkWidget* window = nullptr;
    GtkWidget* socket = nullptr;
    bool toolkitHeld = false;
};
