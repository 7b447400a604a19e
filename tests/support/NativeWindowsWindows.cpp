#include "NativeWindows.h"

#include <windows.h>

// Input goes where the window system would deliver it: posted to the window's
// queue, which the message loop translates (a key's character) and
// dispatches as it does a typed key or a click.

namespace
{
HWND toWindow(void* handle) { return static_cast<HWND>(handle); }

// Where `window` sits in its parent's client area (on the screen for a
// top-level window), and its size.
juce::Rectangle<int> boundsInParent(HWND window)
{
    RECT r {};
    GetWindowRect(window, &r);
    POINT corners[2] = { { r.left, r.top }, { r.right, r.bottom } };
    if (auto* parent = GetParent(window); parent != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0)
        MapWindowPoints(HWND_DESKTOP, parent, corners, 2);
    return { corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y };
}

BOOL CALLBACK collect(HWND window, LPARAM found)
{
    reinterpret_cast<std::vector<juce::Rectangle<int>>*>(found)->push_back(boundsInParent(window));
    return TRUE;
}

// The virtual key of an X key symbol that the tests type, and whether it is
// one of the keyboard's extended keys (the arrows and End, beside the
// number pad); 0 for a symbol not known here.
UINT virtualKeyOf(unsigned long keysym, bool& extended)
{
    extended = false;
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<UINT>('A' + (keysym - XK_a));
    switch (keysym)
    {
    case XK_space: return VK_SPACE;
    case XK_BackSpace: return VK_BACK;
    case XK_Return: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    default: break;
    }
    extended = true;
    switch (keysym)
    {
    case XK_Left: return VK_LEFT;
    case XK_Up: return VK_UP;
    case XK_Right: return VK_RIGHT;
    case XK_Down: return VK_DOWN;
    case XK_End: return VK_END;
    default: return 0;
    }
}
} // namespace

std::vector<juce::Rectangle<int>> windowsUnder(void* handle)
{
    const auto window = toWindow(handle);
    std::vector<juce::Rectangle<int>> found;
    if (IsWindow(window) == FALSE)
        return found;
    found.push_back(boundsInParent(window));
    // Every window inside it, at any depth.
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

juce::Image grabWindow(void* handle)
{
    const auto window = toWindow(handle);
    RECT client {};
    if (IsWindow(window) == FALSE || GetClientRect(window, &client) == FALSE)
        return {};
    POINT origin { 0, 0 };
    ClientToScreen(window, &origin);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return {};

    // What the screen shows there, read into a top-down 32-bit bitmap.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const auto previous = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != FALSE;
    GdiFlush();

    juce::Image image;
    if (copied && bits != nullptr)
    {
        image = juce::Image(juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        const auto* source = static_cast<const juce::uint8*>(bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* bgr = source
                    + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
                pixels.setPixelColour(x, y, juce::Colour(bgr[2], bgr[1], bgr[0]));
            }
    }

    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

void sendClickToWindow(void* handle, juce::Point<int> position, unsigned int button)
{
    const auto window = toWindow(handle);
    const bool right = button == 3;
    const LPARAM at = MAKELPARAM(position.x, position.y);
    PostMessageW(window, WM_MOUSEMOVE, 0, at);
    PostMessageW(window, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
    PostMessageW(window, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
}

bool typeKeyIntoFocusedWindow(unsigned long keysym)
{
    // The host's window and the plug-in's share this thread, whose focus the
    // keyboard goes to.
    const auto focus = GetFocus();
    if (focus == nullptr)
        return false;
    sendKeyToWindow(focus, keysym);
    return true;
}

void sendKeyToWindow(void* handle, unsigned long keysym)
{
    bool extended = false;
    const auto key = virtualKeyOf(keysym, extended);
    if (key == 0)
        return;

    // The flags of a key typed once: repeat count 1, the key's scan code, the
    // extended-key bit; a release also says that the key was down.
    const auto scanCode = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    const auto press = static_cast<LPARAM>(1u | (scanCode << 16) | (extended ? 1u << 24 : 0u));
    const auto release = static_cast<LPARAM>(static_cast<unsigned long>(press) | (1ul << 30) | (1ul << 31));
    PostMessageW(toWindow(handle), WM_KEYDOWN, key, press);
    PostMessageW(toWindow(handle), WM_KEYUP, key, release);
}

std::pair<void*, juce::Point<int>> windowAt(void* handle, juce::Point<int> position)
{
    auto target = toWindow(handle);
    POINT point { position.x, position.y };
    for (;;)
    {
        const auto child = ChildWindowFromPointEx(target, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (child == nullptr || child == target)
            break;
        MapWindowPoints(target, child, &point, 1);
        target = child;
    }
    return { target, { point.x, point.y } };
}

std::vector<void*> topLevelWindows()
{
    std::vector<void*> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM list) {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<void*>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}
