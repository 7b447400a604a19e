#include "platform/HostKeyboard.h"

#include <windows.h>

#include <map>
#include <set>

// How the focus is kept: JUCE's windows call SetFocus on themselves when they
// are pressed. A computer-based-training hook on the message thread sees
// every focus change of that thread before it happens and refuses those that
// would move the focus into a kept window that has not been lent the
// keyboard. The hook is there only while some window is kept, so nothing of
// it stays behind when the module goes.
//
// Windows keep the focus per thread; the host's window and the plug-in's
// share the message thread, which is where every call here is made.

namespace
{
HWND toWindow(void* handle) { return static_cast<HWND>(handle); }

bool isSameOrInside(HWND window, HWND candidate)
{
    return candidate != nullptr && (candidate == window || IsChild(window, candidate) != FALSE);
}

std::set<HWND>& keptWindows()
{
    static std::set<HWND> kept;
    return kept;
}

// Windows lent the keyboard, each with the window that held the focus before
// (null: leave the focus where it is when it comes back).
std::map<HWND, HWND>& lentWindows()
{
    static std::map<HWND, HWND> lent;
    return lent;
}

HHOOK& focusHook()
{
    static HHOOK hook = nullptr;
    return hook;
}

bool refusesFocus(HWND gaining)
{
    for (const auto window : keptWindows())
        if (lentWindows().count(window) == 0 && isSameOrInside(window, gaining))
            return true;
    return false;
}

LRESULT CALLBACK watchFocusChanges(int code, WPARAM wParam, LPARAM lParam)
{
    // A nonzero answer to HCBT_SETFOCUS keeps the focus where it is.
    if (code == HCBT_SETFOCUS && refusesFocus(reinterpret_cast<HWND>(wParam)))
        return 1;
    return CallNextHookEx(focusHook(), code, wParam, lParam);
}

void watchWhileAnyWindowIsKept()
{
    auto& hook = focusHook();
    if (! keptWindows().empty() && hook == nullptr)
        hook = SetWindowsHookExW(WH_CBT, watchFocusChanges, nullptr, GetCurrentThreadId());
    else if (keptWindows().empty() && hook != nullptr)
    {
        UnhookWindowsHookEx(hook);
        hook = nullptr;
    }
}
} // namespace

namespace platform
{
void keepKeyboardWithHost(void* handle)
{
    const auto window = toWindow(handle);
    if (window == nullptr || IsWindow(window) == FALSE)
        return;
    keptWindows().insert(window);
    watchWhileAnyWindowIsKept();
}

void lendKeyboardTo(void* handle)
{
    const auto window = toWindow(handle);
    if (keptWindows().count(window) == 0 || lentWindows().count(window) != 0)
        return;

    auto before = GetFocus();
    // Focus the host gave to the window itself is not moved later.
    if (isSameOrInside(window, before))
        before = nullptr;
    lentWindows()[window] = before;
}

void returnKeyboardToHost(void* handle)
{
    const auto lent = lentWindows().find(toWindow(handle));
    if (lent == lentWindows().end())
        return;

    const auto window = lent->first;
    const auto before = lent->second;
    lentWindows().erase(lent);

    if (before == nullptr)
        return;
    // Left where it is when someone else took it meanwhile; given back while
    // it is inside the window, or with no window at all (a window of the
    // plug-in's own that held it has closed).
    const auto now = GetFocus();
    if (now != nullptr && ! isSameOrInside(window, now))
        return;
    if (IsWindow(before) != FALSE && IsWindowVisible(before) != FALSE)
        SetFocus(before);
}

void stopKeepingKeyboard(void* handle)
{
    const auto window = toWindow(handle);
    if (keptWindows().count(window) == 0)
        return;

    returnKeyboardToHost(handle);
    keptWindows().erase(window);
    watchWhileAnyWindowIsKept();
}

bool windowHoldsKeyboard(void* handle)
{
    const auto window = toWindow(handle);
    return window != nullptr && isSameOrInside(window, GetFocus());
}
} // namespace platform
