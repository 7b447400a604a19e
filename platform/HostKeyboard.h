#pragma once

// The keyboard of a plug-in window that sits inside a host's window. On
// Linux the window system gives keys to the window that holds the input
// focus, and JUCE's windows take that focus on every mouse press; keys that
// no component uses then end in the plug-in window and never reach the host
// (its transport keys, its shortcuts). These calls keep the input focus with
// the host, and let the plug-in window have it only while one of its text
// fields or dialogs uses the keyboard.
//
// On Windows the keyboard focus follows the same rule (JUCE's windows call
// SetFocus when pressed), and the host's window and the plug-in's share the
// message thread, whose focus these calls read and keep.
//
// `window` is the native handle of the plug-in's own window (an X window id
// on Linux, an HWND on Windows). Message thread only. Every call is harmless
// for a window that is gone, and does nothing where no window system answers.

namespace platform
{
// From now on the window's own requests for the input focus (those JUCE
// makes when it is pressed) are refused by the window system, so the focus
// stays where the host put it.
void keepKeyboardWithHost(void* window);

// A text field or a dialog of the window is about to take the keyboard: the
// window may take the input focus now. The window that holds it before is
// remembered for returnKeyboardToHost. Nothing for a window not kept.
void lendKeyboardTo(void* window);

// The text field or dialog is done: the window's requests are refused again
// and, while the input focus is still inside the window or with no window at
// all (a window of the plug-in's own that held it has closed), it goes back
// to the window that held it before lendKeyboardTo. Where that is a window
// holding this one (which passes on the keys typed over the plug-in), or the
// focus is now on one, the top-level window holding this one is asked to
// take the focus, as a window manager asks. Nothing for a window that was
// not lent the keyboard.
void returnKeyboardToHost(void* window);

// The window is no longer kept: a lent keyboard is returned first, and the
// window's requests are granted again.
void stopKeepingKeyboard(void* window);

// True while the input focus is in the window or a window inside it.
bool windowHoldsKeyboard(void* window);
} // namespace platform
