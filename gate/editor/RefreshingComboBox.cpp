/*
 * Runs the optional beforeOpening hook, then lets ComboBox open the popup.
 */
#include "gate/editor/RefreshingComboBox.h"

void RefreshingComboBox::showPopup()
{
    if (beforeOpening)
        beforeOpening();
    juce::ComboBox::showPopup();
}
