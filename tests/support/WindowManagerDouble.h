#pragma once

// The part of a window manager that decides where the keyboard goes, done as
// Openbox (under which the hosts were tried) does it: a top-level window that
// asks to be shown is mapped and activated; activating a window gives it the
// input focus and, when it lists "WM_TAKE_FOCUS" among its protocols, asks it
// to take the focus, with the time of what activated it; when the focus is
// left to no window (the window that held it went), the window activated
// last that is still shown is activated again. Windows get no frame.
//
// One window manager may run on a display: this one runs from construction
// to destruction, on a connection of its own, and handles what comes only
// when handlePending is called (on the message thread, as GtkHostWindow
// does). Nothing runs when another window manager is there. Windows of other
// processes (another test's on the same display) are shown when they ask,
// but never given the focus.

#include <vector>

struct _XDisplay;

class WindowManagerDouble
{
public:
    WindowManagerDouble();
    ~WindowManagerDouble();

    WindowManagerDouble(const WindowManagerDouble&) = delete;
    WindowManagerDouble& operator=(const WindowManagerDouble&) = delete;

    bool isRunning() const { return running; }

    // Handles the requests and notices that are pending; true when there
    // were any.
    bool handlePending();

    // The display's time now, later than any time it has given before.
    unsigned long now();

    // What a click on `window` (a top-level window) makes it do at `time`.
    void activate(unsigned long window, unsigned long time);

private:
    void focusFallBack();
    bool isShown(unsigned long window);
    // The window was made by this process ("_NET_WM_PID").
    bool isOwn(unsigned long window);

    _XDisplay* display = nullptr;
    unsigned long root = 0;
    // A window of its own whose property changes tell the time.
    unsigned long clock = 0;
    unsigned long lastTime = 0;
    bool running = false;
    // Activated windows, the last one last.
    std::vector<unsigned long> activated;
};
