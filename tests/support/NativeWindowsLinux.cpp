/*
 * Implements the native-window helpers through the X library wrapper, over a display connection
 * that each public function opens for itself and closes on return. Handles pass to and from X
 * window ids through an unsigned integer as wide as a pointer. Queries walk the window tree with
 * queryTree, freeing each child list, and read each window's attributes. Input is built as
 * XEvents, sent to the chosen window and flushed before the connection closes. When no display can
 * be opened, each function returns its empty, false or unchanged result.
 */
#include "NativeWindows.h"

#include "platform/XLibrary.h"

#include <X11/Xutil.h>

#include <cstdint>

namespace
{
::Window toXWindow(void* handle) { return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(handle)); }
// The inverse of toXWindow, so an id turned into a handle and back comes out unchanged.
void* toHandle(::Window window) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

// A connection of the test's own to the display.
struct Connection
{
    // Declared before `display` so that it is initialised first: the initialiser of `display`
    // reads it.
    const platform::XLibrary& x = platform::XLibrary::get();
    // Null when the library is not usable or the display cannot be opened; every caller checks
    // this before using the connection.
    Display* display = x.usable() ? x.openDisplay(nullptr) : nullptr;

    ~Connection()
    {
        // Closes only a display that was opened.
        if (display != nullptr)
            x.closeDisplay(display);
    }
};

// Depth first, each window before its children and the children in queryTree's order. A window
// whose attributes cannot be read adds no rectangle, but its children are still visited.
void collect(const Connection& c, ::Window window, std::vector<juce::Rectangle<int>>& found)
{
    XWindowAttributes attributes {};
    // Nonzero means success; x and y are relative to the parent window.
    if (c.x.getAttributes(c.display, window, &attributes) != 0)
        found.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Zero means failure, and then nothing was allocated and nothing needs freeing.
    if (c.x.queryTree(c.display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        collect(c, children[i], found);
    // The child list is allocated by X and must be freed with freeData; it is null when there are
    // no children.
    if (children != nullptr)
        c.x.freeData(children);
}

// The 8 bits of a channel of `pixel` under `mask`.
juce::uint8 channel(unsigned long pixel, unsigned long mask)
{
    // A mask of 0 would never find a set bit in the loop below, so it gives 0 for the channel.
    if (mask == 0)
        return 0;
    int shift = 0;
    // Finds the lowest set bit. For a 5-bit mask 0xf800 the shift is 11.
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    // Scales the field to 0..255. With mask 0xf800 the maximum is 31, so a field of 31 gives 255
    // and a field of 0 gives 0.
    return static_cast<juce::uint8>((((pixel & mask) >> shift) * 255u) / maximum);
}
} // namespace

// Empty when no display can be opened.
std::vector<juce::Rectangle<int>> windowsUnder(void* window)
{
    std::vector<juce::Rectangle<int>> found;
    Connection c;
    if (c.display != nullptr)
        collect(c, toXWindow(window), found);
    return found;
}

juce::Image grabWindow(void* handle)
{
    Connection c;
    if (c.display == nullptr)
        return {};
    const auto window = toXWindow(handle);

    XWindowAttributes attributes {};
    // A window that cannot be read, or one with no area, gives an invalid image.
    if (c.x.getAttributes(c.display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return {};

    // Reads the whole window from its own origin, every plane, in ZPixmap layout; a null result is
    // returned as an invalid image.
    XImage* grabbed = c.x.getImage(c.display, window, 0, 0, static_cast<unsigned int>(attributes.width),
                                   static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (grabbed == nullptr)
        return {};

    // Colour(r, g, b) is opaque, so every pixel gets full alpha.
    juce::Image image(juce::Image::ARGB, grabbed->width, grabbed->height, false);
    for (int y = 0; y < grabbed->height; ++y)
        for (int x = 0; x < grabbed->width; ++x)
        {
            // XGetPixel decodes the image's own layout; the masks then split the value into
            // channels.
            const unsigned long pixel = XGetPixel(grabbed, x, y);
            image.setPixelAt(x, y,
                             juce::Colour(channel(pixel, grabbed->red_mask), channel(pixel, grabbed->green_mask),
                                          channel(pixel, grabbed->blue_mask)));
        }
    // Freed only after every pixel has been copied out.
    XDestroyImage(grabbed);
    return image;
}

void sendClickToWindow(void* handle, juce::Point<int> position, unsigned int buttonNumber)
{
    Connection c;
    if (c.display == nullptr)
        return;
    const auto window = toXWindow(handle);

    // A press then a release, at the same position.
    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        auto& button = event.xbutton;
        button.type = type;
        button.display = c.display;
        button.window = window;
        button.x = position.x;
        button.y = position.y;
        button.button = buttonNumber;
        // The release carries the button's own mask in its state, the press none. Button 3 gives
        // Button1Mask << 2, which is Button3Mask.
        button.state = type == ButtonRelease ? (Button1Mask << (buttonNumber - 1)) : 0;
        button.same_screen = True;
        c.x.sendEvent(c.display, window, True, ButtonPressMask | ButtonReleaseMask, &event);
    }
    // Flushes so that the events are sent before the connection closes in the destructor.
    c.x.flush(c.display);
}

namespace
{
void sendKey(const Connection& c, ::Window window, unsigned long keysym)
{
    for (const int type : { KeyPress, KeyRelease })
    {
        XEvent event {};
        auto& key = event.xkey;
        key.type = type;
        key.display = c.display;
        key.window = window;
        key.root = DefaultRootWindow(c.display);
        // Converts the keysym into a keycode of this display's keyboard map.
        key.keycode = c.x.keysymToKeycode(c.display, static_cast<KeySym>(keysym));
        key.same_screen = True;
        // Each event type gets the mask that matches it.
        c.x.sendEvent(c.display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    c.x.flush(c.display);
}
} // namespace

bool typeKeyIntoFocusedWindow(unsigned long keysym)
{
    Connection c;
    // Gives false, as it does with no focus, when the wrapper has no keysymToKeycode.
    if (c.display == nullptr || c.x.keysymToKeycode == nullptr)
        return false;

    ::Window focus = None;
    int revertTo = 0;
    c.x.getInputFocus(c.display, &focus, &revertTo);
    // PointerRoot means the focus follows the pointer, so no single window holds it.
    if (focus == None || focus == PointerRoot)
        return false;

    sendKey(c, focus, keysym);
    return true;
}

void sendKeyToWindow(void* window, unsigned long keysym)
{
    Connection c;
    // Sends nothing, and reports nothing, when there is no display or no keysymToKeycode.
    if (c.display != nullptr && c.x.keysymToKeycode != nullptr)
        sendKey(c, toXWindow(window), keysym);
}

std::pair<void*, juce::Point<int>> windowAt(void* window, juce::Point<int> position)
{
    Connection c;
    // With no display, the answer is the given window at the unchanged position.
    if (c.display == nullptr)
        return { window, position };

    // The last child in stacking order that holds the point, all the way down.
    auto current = toXWindow(window);
    // Each pass goes down one level, and the loop stops on the first pass where no child holds the
    // point.
    for (bool descended = true; descended;)
    {
        descended = false;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (c.x.queryTree(c.display, current, &root, &parent, &children, &count) == 0)
            break;
        // Scans from the last child to the first, so that the one checked first is the last in
        // stacking order.
        for (unsigned int i = count; i-- > 0;)
        {
            XWindowAttributes attributes {};
            // Unmapped and unviewable children are skipped even when they cover the point.
            if (c.x.getAttributes(c.display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && juce::Rectangle<int>(attributes.x, attributes.y, attributes.width, attributes.height)
                       .contains(position))
            {
                // Moves the point into the child's coordinates. Point (50, 40) over a child at
                // (10, 20) becomes (40, 20).
                position -= juce::Point<int>(attributes.x, attributes.y);
                current = children[i];
                descended = true;
                break;
            }
        }
        // Freed before the next pass replaces the list.
        if (children != nullptr)
            c.x.freeData(children);
    }
    return { toHandle(current), position };
}

std::vector<void*> topLevelWindows()
{
    std::vector<void*> found;
    Connection c;
    if (c.display == nullptr)
        return found;

    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // Lists the children of the default root window, and keeps only those that are viewable.
    if (c.x.queryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (c.x.getAttributes(c.display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            found.push_back(toHandle(children[i]));
    }
    if (children != nullptr)
        c.x.freeData(children);
    return found;
}
