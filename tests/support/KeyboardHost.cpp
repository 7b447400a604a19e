/*
 * Picks the host window for each Kind and gives every host the shared click helpers. make builds a
 * GtkHostWindow only for gtkSocket outside Windows, and a HostWindow otherwise. clickAndWait sends
 * a native click and pumps messages until a mouse release is seen.
 */
#include "KeyboardHost.h"

#include "HostWindow.h"
#include "JuceTestSupport.h"
#include "NativeWindows.h"
#if ! defined(_WIN32)
#include "GtkHostWindow.h"
#endif

#include <gtest/gtest.h>

std::unique_ptr<KeyboardHost> KeyboardHost::make([[maybe_unused]] Kind kind, juce::Component& editor)
{
    // Callers check whyUnavailable first; in a build without assertions, gtkSocket on Windows
    // falls back to a HostWindow.
    jassert(whyUnavailable(kind) == nullptr);
#if ! defined(_WIN32)
    if (kind == Kind::gtkSocket)
        return std::make_unique<GtkHostWindow>(editor);
#endif
    return std::make_unique<HostWindow>(editor);
}

std::string KeyboardHost::nameOf(Kind kind) { return kind == Kind::gtkSocket ? "GtkSocket" : "JuceWindow"; }

const char* KeyboardHost::whyUnavailable([[maybe_unused]] Kind kind)
{
#if defined(_WIN32)
    if (kind == Kind::gtkSocket)
        return "a GTK window holding the plug-in's window in an X socket is a Linux host's; a Windows host holds it "
               "as a child window, as the JuceWindow case does";
#endif
    return nullptr;
}

void KeyboardHost::clickCentreOf(juce::Component& target) { click(target, target.getLocalBounds().getCentre()); }

void KeyboardHost::clickAndWait(void* window, juce::Point<int> position, unsigned int button)
{
    struct ReleaseWatch : juce::MouseListener
    {
        int releases = 0;
        // The listener is global, so a release on any component ends the wait.
        void mouseUp(const juce::MouseEvent&) override { ++releases; }
    } watch;

    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener(&watch);
    sendClickToWindow(window, position, button);
    // The 2000 ms is raised by pumpUntil to its least time-out, and the listener is removed
    // whether or not the release came.
    EXPECT_TRUE(pumpUntil([&] { return watch.releases > 0; }, 2000)) << "the click never arrived";
    desktop.removeGlobalMouseListener(&watch);
}
