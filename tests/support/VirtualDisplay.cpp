/*
 * Installs a do-nothing X error handler once per process, then puts components on the desktop as
 * temporary windows and pumps messages until they show and have a peer.
 */
#include "VirtualDisplay.h"

#include "JuceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if ! defined(_WIN32)
#include <dlfcn.h>

#include <mutex>

namespace
{
// The handler never reads the event, so an incomplete type is enough for its signature.
struct XErrorEventPrefix; // only passed through
using ErrorHandler = int (*)(void*, XErrorEventPrefix*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

int ignoreError(void*, XErrorEventPrefix*) { return 0; }
} // namespace

void ignoreErrorsOfTheVirtualDisplay()
{
    static std::once_flag once;
    // call_once installs the handler only once, even when calls repeat or run at the same time.
    std::call_once(once, [] {
        // The same library JUCE loads at run time.
        if (void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
                set(ignoreError);
    });
}
#else
// Windows has no such errors to ignore.
void ignoreErrorsOfTheVirtualDisplay() {}
#endif

void showOnTheVirtualDisplay(juce::Component& window)
{
    ignoreErrorsOfTheVirtualDisplay();
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    // Waits for at most 2000 and returns either way, since pumpUntil's result is not checked.
    pumpUntil([&] { return window.isShowing() && window.getPeer() != nullptr; }, 2000);
}
