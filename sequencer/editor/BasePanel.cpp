/*
 * Paints a panel's fill, then its outline on top, over the whole component, with rounded corners
 * when cornerRadius is above 0; every resize calls layoutControls.
 */
#include "sequencer/editor/BasePanel.h"

void BasePanel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool rounded = cornerRadius > 0.0f;

    if (backgroundColour.getAlpha() != 0)
    {
        g.setColour(backgroundColour);
        if (rounded)
            g.fillRoundedRectangle(bounds, cornerRadius);
        else
            g.fillRect(bounds);
    }

    // The outline does not depend on the fill's alpha.
    if (drawOutline)
    {
        g.setColour(outlineColour);
        if (rounded)
            g.drawRoundedRectangle(bounds, cornerRadius, outlineThickness);
        else
            g.drawRect(bounds, outlineThickness);
    }
}

void BasePanel::resized() { layoutControls(); }
