#pragma once

// A hyperlink button whose click opens its address through the desktop's
// opener (see DesktopLinks.h), never through a shell. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class WebLinkButton : public juce::HyperlinkButton
{
public:
    WebLinkButton() = default;
    ~WebLinkButton() override = default;

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebLinkButton)
};
