#pragma once

// What the virtual display shows, read through the X library that JUCE itself
// loads: the X windows inside a window, and a window's pixels. For tests of
// editors in a host's window, where the plug-in draws into an X window of its
// own that no component snapshot reaches.

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// The position in its parent and the size of `window` and of every X window
// inside it, `window` first.
std::vector<juce::Rectangle<int>> xWindowsUnder(unsigned long window);

// The pixels of `window` as shown on the display (the windows inside it
// included); an invalid image when they cannot be read, for example while the
// window is not wholly on the display.
juce::Image grabXWindow(unsigned long window);

// A click of mouse button `button` (1 the first, 3 the right) at `position`
// in `window`, as the window system reports one to the window's owner (which
// then acts on it as on any click: JUCE's windows ask for the input focus
// first).
void sendClickToXWindow(unsigned long window, juce::Point<int> position, unsigned int button = 1);

// A press and release of the key `keysym` (an X key symbol, XK_...), sent to
// the window that holds the input focus, as the window system sends a key
// typed on the keyboard. False when no window holds the focus.
bool typeKeyIntoFocusedXWindow(unsigned long keysym);

// The innermost X window inside `window` that holds `position` (in `window`'s
// coordinates), with the position in its own coordinates: where the window
// system would deliver a click there. `window` itself when no child holds it.
std::pair<unsigned long, juce::Point<int>> xWindowAt(unsigned long window, juce::Point<int> position);

// The X windows mapped at the display's top level (the root's children), as
// menus and other windows of any process open there.
std::vector<unsigned long> topLevelXWindows();

// A press and release of the key `keysym` sent to `window`, as the window
// system sends a key typed while it holds the input focus.
void sendKeyToXWindow(unsigned long window, unsigned long keysym);
