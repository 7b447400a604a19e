#pragma once

// A list that is made again just before it opens, so that it never opens
// on what the shared block held some refreshes ago. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class RefreshingComboBox : public juce::ComboBox
{
public:
    // Runs right before the list opens; it may rebuild the items and move
    // the selection (without change messages).
    std::function<void()> beforeOpening;

    void showPopup() override;
};
