#pragma once

// The X library that JUCE itself loads at run time, looked up rather than
// linked, so that a module needs no X library of its own to load: the
// functions the platform layer (and the tests of the editors) call on it.
// Linux only. The types come from Xlib's headers; every function is null
// when the library or the symbol is missing, and `usable` says so.

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace platform
{
struct XLibrary
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    template <typename Function>
    Function find(const char* name) const
    {
        return x11 != nullptr ? reinterpret_cast<Function>(dlsym(x11, name)) : nullptr;
    }

    decltype(&XOpenDisplay) openDisplay = find<decltype(&XOpenDisplay)>("XOpenDisplay");
    decltype(&XCloseDisplay) closeDisplay = find<decltype(&XCloseDisplay)>("XCloseDisplay");
    decltype(&XInternAtom) internAtom = find<decltype(&XInternAtom)>("XInternAtom");
    decltype(&XChangeProperty) changeProperty = find<decltype(&XChangeProperty)>("XChangeProperty");
    decltype(&XDeleteProperty) deleteProperty = find<decltype(&XDeleteProperty)>("XDeleteProperty");
    decltype(&XGetInputFocus) getInputFocus = find<decltype(&XGetInputFocus)>("XGetInputFocus");
    decltype(&XSetInputFocus) setInputFocus = find<decltype(&XSetInputFocus)>("XSetInputFocus");
    decltype(&XQueryTree) queryTree = find<decltype(&XQueryTree)>("XQueryTree");
    decltype(&XGetWindowAttributes) getAttributes = find<decltype(&XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XGetImage) getImage = find<decltype(&XGetImage)>("XGetImage");
    decltype(&XSendEvent) sendEvent = find<decltype(&XSendEvent)>("XSendEvent");
    decltype(&XFree) freeData = find<decltype(&XFree)>("XFree");
    decltype(&XFlush) flush = find<decltype(&XFlush)>("XFlush");
    decltype(&XSync) sync = find<decltype(&XSync)>("XSync");
    decltype(&XSetErrorHandler) setErrorHandler = find<decltype(&XSetErrorHandler)>("XSetErrorHandler");
    decltype(&XKeysymToKeycode) keysymToKeycode = find<decltype(&XKeysymToKeycode)>("XKeysymToKeycode");
    decltype(&XGetWMProtocols) getWMProtocols = find<decltype(&XGetWMProtocols)>("XGetWMProtocols");

    bool usable() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && internAtom != nullptr && changeProperty != nullptr
            && deleteProperty != nullptr && getInputFocus != nullptr && setInputFocus != nullptr && queryTree != nullptr
            && getAttributes != nullptr && getImage != nullptr && sendEvent != nullptr && freeData != nullptr
            && flush != nullptr && sync != nullptr && setErrorHandler != nullptr;
    }

    // One per module, made on first use.
    static const XLibrary& get()
    {
        static const XLibrary library;
        return library;
    }
};
} // namespace platform
