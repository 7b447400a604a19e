#pragma once

// Windows on the tests' virtual display. Without a window manager the display
// lacks atoms that JUCE's windows read (WM_STATE, the window types), and
// inside a plug-in or a test JUCE installs no X error handler of its own, so
// Xlib's default handler would end the process at the first such request.

namespace juce
{
class Component;
}

// Installs a handler that ignores X errors, as JUCE's own does in an
// application. Call before a component goes on the desktop; repeat calls do
// nothing, and so does every call on Windows, which has no X errors.
void ignoreErrorsOfTheVirtualDisplay();

// Puts `window` on the display as a window of its own (after installing the
// handler above) and waits until it shows.
void showOnTheVirtualDisplay(juce::Component& window);
