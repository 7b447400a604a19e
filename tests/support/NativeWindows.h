#pragma once

// What the display shows, read through the window system, and input sent to
// windows as the window system sends it. For tests of editors in a host's
// window, where the plug-in draws into a native window of its own that no
// component snapshot reaches. On Linux through the X library that JUCE itself
// loads (NativeWindowsLinux.cpp), on Windows through user32 and gdi32
// (NativeWindowsWindows.cpp).
//
// `window` is a native handle, as a ComponentPeer gives it: an X window id on
// Linux, an HWND on Windows. Message thread only.

#include "support/TypedKeys.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// The position in its parent and the size of `window` and of every native
// window inside it, `window` first.
std::vector<juce::Rectangle<int>> windowsUnder(void* window);

// The pixels of `window` as shown on the display (the windows inside it
// included); an invalid image when they cannot be read, for example while the
// window is not wholly on the display.
juce::Image grabWindow(void* window);

// A click of mouse button `button` (1 the first, 3 the right) at `position`
// in `window`, as the window system reports one to the window's owner (which
// then acts on it as on any click: JUCE's windows ask for the input focus
// first).
void sendClickToWindow(void* window, juce::Point<int> position, unsigned int button = 1);

// A press and release of the key `keysym` (support/TypedKeys.h), sent to the
// window that holds the input focus, as the window system sends a key typed
// on the keyboard. False when no window holds the focus.
bool typeKeyIntoFocusedWindow(unsigned long keysym);

// A press and release of the key `keysym` sent to `window`, as the window
// system sends a key typed while it holds the input focus.
void sendKeyToWindow(void* window, unsigned long keysym);

// The innermost visible window inside `window` that holds `position` (in
// `window`'s coordinates), with the position in its own coordinates: where
// the window system would deliver a click there. `window` itself when no
// child holds it.
std::pair<void*, juce::Point<int>> windowAt(void* window, juce::Point<int> position);

// The visible windows at the top level, where a plug-in's menu opens: the
// display's (the root window's children) on Linux, this thread's on Windows.
std::vector<void*> topLevelWindows();
