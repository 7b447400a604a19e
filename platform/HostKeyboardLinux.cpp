#include "platform/HostKeyboard.h"

#include "platform/XLibrary.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include <X11/Xatom.h>

// How the focus is kept: JUCE asks for the input focus with the time stamp
// that the window's "_NET_WM_USER_TIME" property holds (none: the current
// time). The window system refuses a focus request whose time stamp is
// earlier than the last change of the focus, so a window whose property
// holds time 1 keeps none of its requests; without the property they are
// granted again.
//
// Where it goes back to: keys go to the window that holds the input focus
// or, while the pointer is over a window inside that one, to the window
// under the pointer, so a host's top-level window that holds the focus
// itself hands every key typed over the plug-in to the plug-in. GTK's
// windows (Ardour's plug-in windows) keep the focus on a small window of
// their own instead, and move it there when asked to take the focus
// ("WM_TAKE_FOCUS"). A window manager that activates a window at every press
// (Openbox) first gives the top-level the focus, then asks it to take it: a
// field or dialog that the press opens may find the top-level holding the
// focus, and its own request for the focus then outruns GTK's, which the
// window system refuses as older. The keyboard goes back to such a
// top-level by asking it to take the focus, as the window manager did.

namespace
{
// A connection of the call's own to the display, closed when the call ends
// (a module may be unloaded at any time after; nothing of it may stay open).
// Property and focus changes are the window system's, whichever connection
// makes them. These calls are rare: an editor opening, a field or a dialog
// starting or ending.
struct Connection
{
    const platform::XLibrary& x = platform::XLibrary::get();
    Display* display = x.usable() ? x.openDisplay(nullptr) : nullptr;
    Atom userTime = display != nullptr ? x.internAtom(display, "_NET_WM_USER_TIME", False) : None;

    Connection() = default;
    ~Connection()
    {
        if (display != nullptr)
            x.closeDisplay(display);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// A window that went away between two calls answers with an error; the
// errors of these calls are absorbed rather than reported (or, with Xlib's
// own handler, ending the process). All on the message thread, as are
// JUCE's own X calls.
int absorbError(Display*, XErrorEvent*) { return 0; }

class AbsorbedErrors
{
public:
    explicit AbsorbedErrors(Connection& c) : connection(c), previous(c.x.setErrorHandler(absorbError)) {}

    ~AbsorbedErrors()
    {
        connection.x.sync(connection.display, False);
        connection.x.setErrorHandler(previous);
    }

    AbsorbedErrors(const AbsorbedErrors&) = delete;
    AbsorbedErrors& operator=(const AbsorbedErrors&) = delete;

private:
    Connection& connection;
    XErrorHandler previous;
};

::Window toWindow(void* handle) { return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle)); }

// The window holding `window` below the screen's root window: None for a
// window that is gone, a top-level window or the root window itself. `root`
// gets the screen's root window (None when the window is gone).
::Window holderOf(Connection& c, ::Window window, ::Window& root)
{
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (c.x.queryTree(c.display, window, &root, &parent, &children, &count) == 0)
    {
        root = None;
        return None;
    }
    if (children != nullptr)
        c.x.freeData(children);
    return parent == root ? None : parent;
}

bool isSameOrInside(Connection& c, ::Window window, ::Window candidate)
{
    while (candidate != None && candidate != PointerRoot)
    {
        if (candidate == window)
            return true;
        ::Window root = None;
        candidate = holderOf(c, candidate, root);
    }
    return false;
}

::Window focusedWindow(Connection& c)
{
    ::Window focus = None;
    int revertTo = 0;
    c.x.getInputFocus(c.display, &focus, &revertTo);
    return focus;
}

// No window takes keys: none holds the focus, or a window that held it has
// gone and left it to the screen's root window.
bool isNobody(Connection& c, ::Window focus)
{
    if (focus == None || focus == PointerRoot)
        return true;
    ::Window root = None;
    holderOf(c, focus, root);
    return root != None && focus == root;
}

// The window nearest above `window` that is asked to take the focus rather
// than given it ("WM_TAKE_FOCUS" among its protocols): the host's top-level
// window; None for none.
::Window takerOfFocusAbove(Connection& c, ::Window window)
{
    if (c.x.getWMProtocols == nullptr)
        return None;
    const auto takeFocus = c.x.internAtom(c.display, "WM_TAKE_FOCUS", False);
    ::Window root = None;
    for (auto candidate = holderOf(c, window, root); candidate != None; candidate = holderOf(c, candidate, root))
    {
        Atom* protocols = nullptr;
        int protocolCount = 0;
        if (c.x.getWMProtocols(c.display, candidate, &protocols, &protocolCount) == 0)
            continue;
        const bool takes = std::find(protocols, protocols + protocolCount, takeFocus) != protocols + protocolCount;
        c.x.freeData(protocols);
        if (takes)
            return candidate;
    }
    return None;
}

// Asks the top-level window holding `window` to take the focus, as a window
// manager asks a window it activates: its toolkit puts the focus where that
// window takes keys. Nothing when none takes it so.
void askToTakeFocus(Connection& c, ::Window window)
{
    const auto topLevel = takerOfFocusAbove(c, window);
    if (topLevel == None)
        return;
    XEvent event {};
    auto& message = event.xclient;
    message.type = ClientMessage;
    message.window = topLevel;
    message.message_type = c.x.internAtom(c.display, "WM_PROTOCOLS", False);
    message.format = 32;
    message.data.l[0] = static_cast<long>(c.x.internAtom(c.display, "WM_TAKE_FOCUS", False));
    message.data.l[1] = CurrentTime;
    c.x.sendEvent(c.display, topLevel, False, NoEventMask, &event);
}

void refuseFocusRequests(Connection& c, ::Window window)
{
    const long earliest = 1;
    c.x.changeProperty(c.display, window, c.userTime, XA_CARDINAL, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(&earliest), 1);
}

// Windows lent the keyboard, each with the window that held the focus before
// (PointerRoot: the window under the pointer; None: leave the focus where it
// is when it comes back).
std::map<::Window, ::Window>& lentWindows()
{
    static std::map<::Window, ::Window> lent;
    return lent;
}

std::set<::Window>& keptWindows()
{
    static std::set<::Window> kept;
    return kept;
}
} // namespace

namespace platform
{
void keepKeyboardWithHost(void* handle)
{
    Connection c;
    const auto window = toWindow(handle);
    if (c.display == nullptr || window == None)
        return;

    keptWindows().insert(window);
    if (lentWindows().count(window) != 0)
        return;

    AbsorbedErrors errors(c);
    refuseFocusRequests(c, window);
}

void lendKeyboardTo(void* handle)
{
    const auto window = toWindow(handle);
    if (keptWindows().count(window) == 0 || lentWindows().count(window) != 0)
        return;

    Connection c;
    if (c.display == nullptr)
        return;

    AbsorbedErrors errors(c);
    auto before = focusedWindow(c);
    // Focus the host gave to the window itself is not moved later.
    if (isSameOrInside(c, window, before))
        before = None;
    lentWindows()[window] = before;
    c.x.deleteProperty(c.display, window, c.userTime);
}

void returnKeyboardToHost(void* handle)
{
    const auto lent = lentWindows().find(toWindow(handle));
    if (lent == lentWindows().end())
        return;

    const auto window = lent->first;
    const auto before = lent->second;
    lentWindows().erase(lent);

    Connection c;
    if (c.display == nullptr)
        return;

    AbsorbedErrors errors(c);
    refuseFocusRequests(c, window);
    if (before == None)
        return;
    const auto now = focusedWindow(c);
    // A window holding this one (the host's top-level, which a window manager
    // may have given the focus as a window of the plug-in's own went) still
    // hands the keys typed over the plug-in to it: it is asked to take the
    // focus.
    if (now != window && isSameOrInside(c, now, window))
    {
        askToTakeFocus(c, window);
        return;
    }
    // Left where it is when someone else took it meanwhile.
    if (! isSameOrInside(c, window, now) && ! isNobody(c, now))
        return;

    if (before == PointerRoot)
    {
        c.x.setInputFocus(c.display, PointerRoot, RevertToPointerRoot, CurrentTime);
        return;
    }
    XWindowAttributes attributes {};
    if (c.x.getAttributes(c.display, before, &attributes) == 0 || attributes.map_state != IsViewable)
        return;
    c.x.setInputFocus(c.display, before, RevertToParent, CurrentTime);
    if (isSameOrInside(c, before, window))
        askToTakeFocus(c, window);
}

void stopKeepingKeyboard(void* handle)
{
    const auto window = toWindow(handle);
    if (keptWindows().erase(window) == 0)
        return;

    returnKeyboardToHost(handle);
    Connection c;
    if (c.display == nullptr)
        return;
    AbsorbedErrors errors(c);
    c.x.deleteProperty(c.display, window, c.userTime);
}

bool windowHoldsKeyboard(void* handle)
{
    Connection c;
    const auto window = toWindow(handle);
    if (c.display == nullptr || window == None)
        return false;

    AbsorbedErrors errors(c);
    return isSameOrInside(c, window, focusedWindow(c));
}
} // namespace platform
