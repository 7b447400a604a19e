#include "GtkHostWindow.h"

#include "JuceTestSupport.h"
#include "NativeWindows.h"
#include "VirtualDisplay.h"

#include "platform/HostKeyboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace
{
// What the host makes of a key it is given (before the X headers, whose
// macros hide JUCE's KeyPress).
juce::KeyPress keyPressFor(guint keyval)
{
    if (const auto character = gdk_keyval_to_unicode(keyval); character >= 0x20 && character != 0x7f)
        return juce::KeyPress(static_cast<int>(character), {}, static_cast<juce::juce_wchar>(character));
    switch (keyval)
    {
    case GDK_KEY_Return: return juce::KeyPress(juce::KeyPress::returnKey);
    case GDK_KEY_Escape: return juce::KeyPress(juce::KeyPress::escapeKey);
    case GDK_KEY_Up: return juce::KeyPress(juce::KeyPress::upKey);
    case GDK_KEY_Down: return juce::KeyPress(juce::KeyPress::downKey);
    case GDK_KEY_Left: return juce::KeyPress(juce::KeyPress::leftKey);
    case GDK_KEY_Right: return juce::KeyPress(juce::KeyPress::rightKey);
    default: return juce::KeyPress(static_cast<int>(keyval));
    }
}
} // namespace

#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

#include <X11/Xlib.h>

namespace
{
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// GTK, set up once for the process: with core input events only (as GTK 2,
// which Ardour 7 is built with, reads them) and without the accessibility
// bridge (a bus connection that would outlive the tests).
bool gtkReady()
{
    static const bool ready = [] {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        gdk_disable_multidevice();
        const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
        // GTK's own handler ends the process at an error it did not expect;
        // the tests' windows make harmless ones (see VirtualDisplay.h).
        XSetErrorHandler(ignoreXError);
        return opened;
    }();
    return ready;
}

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

Window xWindowOf(GtkWidget* widget)
{
    auto* gdkWindow = gtk_widget_get_window(widget);
    return gdkWindow != nullptr ? GDK_WINDOW_XID(gdkWindow) : None;
}

bool isSameOrInside(Display* display, Window window, Window candidate)
{
    while (candidate != None)
    {
        if (candidate == window)
            return true;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, candidate, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == root)
            return false;
        candidate = parent;
    }
    return false;
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes {};
    return window != None && XGetWindowAttributes(display, window, &attributes) != 0
        && attributes.map_state == IsViewable;
}
} // namespace

GtkHostWindow::GtkHostWindow(juce::Component& editorToHold) : editor(editorToHold)
{
    ignoreErrorsOfTheVirtualDisplay();
    EXPECT_TRUE(manager.isRunning()) << "another window manager runs on the display";
    if (! gtkReady())
    {
        ADD_FAILURE() << "GTK found no display";
        return;
    }

    // Ardour's plug-in window: a bar of the host's own above the plug-in's
    // socket (blank: no text, so that no font is loaded).
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Host: plug-in");
    auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto* bar = gtk_drawing_area_new();
    gtk_widget_set_size_request(bar, -1, 30);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, editor.getWidth(), editor.getHeight());
    gtk_box_pack_start(GTK_BOX(box), socket, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), this);
    gtk_widget_show_all(window);
    startTimer(2);

    // Shown through the window manager, which gives it the focus; GTK puts
    // the focus on its own window inside.
    EXPECT_TRUE(pumpUntil(
        [&] {
            Window focus = None;
            int revertTo = 0;
            XGetInputFocus(xDisplay(), &focus, &revertTo);
            return isViewable(xDisplay(), topLevel()) && focus != topLevel()
                && isSameOrInside(xDisplay(), topLevel(), focus);
        },
        5000))
        << "the host's window never took the focus";

    // What JUCE's VST3 wrapper does with the window a host passes.
    const auto size = editor.getLocalBounds();
    plugin.addAndMakeVisible(editor);
    plugin.setBounds(size);
    plugin.addToDesktop(0, reinterpret_cast<void*>(xWindowOf(socket)));
    plugin.setVisible(true);
    EXPECT_TRUE(pumpUntil([&] { return isViewable(xDisplay(), pluginWindow()); }, 5000))
        << "the socket never showed the plug-in's window";
    settle();
    // The socket sizes the window it holds; JUCE may take a size it passed
    // through on the way. The host then gives the plug-in its size, as
    // Ardour does through the view's onSize.
    plugin.setBounds(size);
    settle();
    EXPECT_EQ(editor.getLocalBounds(), size);
}

GtkHostWindow::~GtkHostWindow()
{
    stopTimer();
    plugin.removeFromDesktop();
    plugin.removeChildComponent(&editor);
    if (window != nullptr)
        gtk_widget_destroy(window);
    settle();
}

bool GtkHostWindow::pluginHoldsKeys() { return platform::windowHoldsKeyboard(plugin.getWindowHandle()); }

bool GtkHostWindow::hostHoldsKeys()
{
    const auto destination = keyDestination();
    return destination != None && isSameOrInside(xDisplay(), topLevel(), destination)
        && ! isSameOrInside(xDisplay(), pluginWindow(), destination);
}

void GtkHostWindow::click(juce::Component& target, juce::Point<int> position, unsigned int button)
{
    const auto at = plugin.getLocalPoint(&target, position);
    XWarpPointer(xDisplay(), None, pluginWindow(), 0, 0, 0, 0, at.x, at.y);
    XSync(xDisplay(), False);

    // The window manager sees the press first: it focuses the top-level and
    // asks it to take the focus, with the press's time, which the clock then
    // passes. GTK answers after the plug-in has had the click.
    manager.activate(topLevel(), manager.now());
    manager.now();
    toolkitHeld = true;
    clickAndWait(plugin.getWindowHandle(), at, button);
    toolkitHeld = false;
    settle();
}

void GtkHostWindow::type(std::initializer_list<unsigned long> keysyms)
{
    for (const auto keysym : keysyms)
    {
        const auto destination = keyDestination();
        if (destination == None)
        {
            ADD_FAILURE() << "no window holds the input focus";
            continue;
        }
        sendKeyToWindow(reinterpret_cast<void*>(destination), keysym);
        settle();
    }
}

void GtkHostWindow::timerCallback()
{
    if (! toolkitHeld)
        runToolkit();
}

bool GtkHostWindow::runToolkit()
{
    bool handled = manager.handlePending();
    while (gtk_events_pending() != FALSE)
    {
        gtk_main_iteration_do(FALSE);
        handled = true;
    }
    return handled;
}

void GtkHostWindow::settle()
{
    for (int round = 0; round < 500; ++round)
    {
        XSync(xDisplay(), False);
        bool handled = toolkitHeld ? false : runToolkit();
        handled = pumpPending() || handled;
        if (! handled)
            return;
    }
}

unsigned long GtkHostWindow::keyDestination()
{
    auto* display = xDisplay();
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    if (focus == None)
        return None;

    // The deepest window under the pointer.
    Window under = DefaultRootWindow(display);
    for (;;)
    {
        Window pointerRoot = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(display, under, &pointerRoot, &child, &rootX, &rootY, &x, &y, &buttons) == False
            || child == None)
            break;
        under = child;
    }
    if (focus == PointerRoot || isSameOrInside(display, focus, under))
        return under;
    return focus;
}

unsigned long GtkHostWindow::topLevel() const { return window != nullptr ? xWindowOf(window) : None; }

unsigned long GtkHostWindow::pluginWindow() { return reinterpret_cast<unsigned long>(plugin.getWindowHandle()); }

int GtkHostWindow::keyPressed(GtkWidget*, GdkEventKey* event, void* self)
{
    static_cast<GtkHostWindow*>(self)->keys.add(keyPressFor(event->keyval));
    return TRUE;
}

void GtkHostWindow::PluginWindow::resized()
{
    if (auto* child = getChildComponent(0))
        child->setBounds(getLocalBounds());
}
