/*
 * Runs a small window manager on its own X connection. The constructor tries to claim substructure
 * redirect on the root window, and only when no other client holds it does handlePending act: it
 * maps windows that ask to be shown, passes configure requests through as asked, and restores the
 * focus when a window is unmapped or destroyed. activate raises a window, gives it the focus if
 * its hints allow, sends WM_TAKE_FOCUS if it lists that protocol, and moves it to the end of the
 * list that focusFallBack walks from the back. Times come from now(), which reads server
 * timestamps off property changes on a hidden 1x1 window.
 */
#include "WindowManagerDouble.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include <unistd.h>

namespace
{
// Set by noteRefusal while the constructor checks its redirect request; it lives at file scope
// because an Xlib error handler gets no user data.
bool redirectRefused = false;

// Returning 0 ignores every error; only BadAccess, which a second client asking for the redirect
// gets, is noted.
int noteRefusal(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        redirectRefused = true;
    return 0;
}

bool takesFocus(Display* display, Window window)
{
    const auto takeFocus = XInternAtom(display, "WM_TAKE_FOCUS", False);
    Atom* protocols = nullptr;
    int count = 0;
    // Zero means the window has no WM_PROTOCOLS property, so nothing was allocated and nothing
    // needs XFree.
    if (XGetWMProtocols(display, window, &protocols, &count) == 0)
        return false;
    const bool takes = std::find(protocols, protocols + count, takeFocus) != protocols + count;
    XFree(protocols);
    return takes;
}

// A window that says it takes no input (the "input" hint false) is not
// given the focus, only asked to take it.
bool acceptsFocus(Display* display, Window window)
{
    XWMHints* hints = XGetWMHints(display, window);
    // A window with no hints at all is treated as one that accepts input.
    if (hints == nullptr)
        return true;
    // The input field counts only when the InputHint flag says it was set.
    const bool accepts = (hints->flags & InputHint) == 0 || hints->input != False;
    XFree(hints);
    return accepts;
}
} // namespace

WindowManagerDouble::WindowManagerDouble()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    root = DefaultRootWindow(display);

    // Only one client may redirect the root window's children: another
    // window manager makes the request fail.
    XSync(display, False);
    // The XSync above flushes earlier requests, so the handler sees only errors from this
    // selection.
    redirectRefused = false;
    const auto previous = XSetErrorHandler(noteRefusal);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // Waits for the server's reply, so a refusal has reached noteRefusal before the old handler
    // returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    running = ! redirectRefused;
    if (! running)
        XSelectInput(display, root, NoEventMask);

    // Made even when not running, so now() still works.
    clock = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, clock, PropertyChangeMask);
    XSync(display, False);
}

WindowManagerDouble::~WindowManagerDouble()
{
    if (display == nullptr)
        return;
    // A window that asked to be shown meanwhile is shown before the requests
    // stop coming here.
    handlePending();
    XDestroyWindow(display, clock);
    XCloseDisplay(display);
}

unsigned long WindowManagerDouble::now()
{
    if (display == nullptr)
        return CurrentTime;
    // A property change reports the time the display made it at.
    const auto atom = XInternAtom(display, "CORVANE_TEST_CLOCK", False);
    for (;;)
    {
        // Appending zero bytes still makes a PropertyNotify with the server's time; XWindowEvent
        // blocks until it comes.
        XChangeProperty(display, clock, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event {};
        XWindowEvent(display, clock, PropertyChangeMask, &event);
        // With lastTime 5000 and an event at 5000, the loop asks again until the time is 5001, so
        // the times returned always rise.
        if (event.xproperty.time > lastTime)
        {
            lastTime = event.xproperty.time;
            return lastTime;
        }
    }
}

void WindowManagerDouble::activate(unsigned long window, unsigned long time)
{
    if (! running)
        return;
    XRaiseWindow(display, window);
    if (acceptsFocus(display, window))
        XSetInputFocus(display, window, RevertToPointerRoot, time);
    if (takesFocus(display, window))
    {
        XEvent event {};
        auto& message = event.xclient;
        message.type = ClientMessage;
        message.window = window;
        message.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        message.format = 32;
        message.data.l[0] = static_cast<long>(XInternAtom(display, "WM_TAKE_FOCUS", False));
        message.data.l[1] = static_cast<long>(time);
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    // Removing before appending keeps each window in the list once, with the latest at the back.
    activated.erase(std::remove(activated.begin(), activated.end(), window), activated.end());
    activated.push_back(window);
    XSync(display, False);
}

bool WindowManagerDouble::handlePending()
{
    if (! running)
        return false;

    bool handled = false;
    while (XPending(display) > 0)
    {
        XEvent event {};
        XNextEvent(display, &event);
        handled = true;
        switch (event.type)
        {
        case MapRequest:
            XMapWindow(display, event.xmaprequest.window);
            // Windows of other processes are mapped but never focused.
            if (isOwn(event.xmaprequest.window))
                activate(event.xmaprequest.window, now());
            break;
        case ConfigureRequest:
        {
            const auto& request = event.xconfigurerequest;
            XWindowChanges changes {};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            // value_mask limits which of the copied fields the server applies.
            XConfigureWindow(display, request.window, static_cast<unsigned int>(request.value_mask), &changes);
            break;
        }
        case UnmapNotify:
        // These notices come from SubstructureNotifyMask on the root.
        case DestroyNotify: focusFallBack(); break;
        default: break;
        }
    }
    XSync(display, False);
    return handled;
}

bool WindowManagerDouble::isOwn(unsigned long window)
{
    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data)
            != Success
        || data == nullptr)
        return false;
    // Xlib returns format-32 property data as an array of long, so it is read as a long.
    const bool own = count == 1 && format == 32 && *reinterpret_cast<const long*>(data) == static_cast<long>(getpid());
    XFree(data);
    return own;
}

bool WindowManagerDouble::isShown(unsigned long window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void WindowManagerDouble::focusFallBack()
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    // When a real window holds the focus there is nothing to restore.
    if (focus != None && focus != PointerRoot && focus != root)
        return;

    while (! activated.empty())
    {
        const auto window = activated.back();
        if (isShown(window))
        {
            activate(window, now());
            return;
        }
        // A window that is no longer shown is dropped for good, and the loop stops at the first
        // one still shown.
        activated.pop_back();
    }
}
