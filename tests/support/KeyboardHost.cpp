#include "KeyboardHost.h"

#include "GtkHostWindow.h"
#include "HostWindow.h"
#include "JuceTestSupport.h"
#include "XWindows.h"

#include <gtest/gtest.h>

std::unique_ptr<KeyboardHost> KeyboardHost::make(Kind kind, juce::Component& editor)
{
    if (kind == Kind::gtkSocket)
        return std::make_unique<GtkHostWindow>(editor);
    return std::make_unique<HostWindow>(editor);
}

std::string KeyboardHost::nameOf(Kind kind) { return kind == Kind::gtkSocket ? "GtkSocket" : "JuceWindow"; }

void KeyboardHost::clickCentreOf(juce::Component& target) { click(target, target.getLocalBounds().getCentre()); }

void KeyboardHost::clickAndWait(unsigned long window, juce::Point<int> position, unsigned int button)
{
    struct ReleaseWatch : juce::MouseListener
    {
        int releases = 0;
        void mouseUp(const juce::MouseEvent&) override { ++releases; }
    } watch;

    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener(&watch);
    sendClickToXWindow(window, position, button);
    EXPECT_TRUE(pumpUntil([&] { return watch.releases > 0; }, 2000)) << "the click never arrived";
    desktop.removeGlobalMouseListener(&watch);
}
