#include "look/WordmarkComponent.h"

#include "look/Theme.h"
#include "look/ThemeFonts.h"

#include <CorvaneResources.h>

namespace
{
constexpr int kHalfGap = 3;
constexpr int kVersionGap = 6;
// The version is left out rather than squeeze the wordmark below this width.
constexpr int kMinimumWordmarkWidth = 100;

const juce::RectanglePlacement wordmarkPlacement(juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid
                                                 | juce::RectanglePlacement::onlyReduceInSize);
const juce::RectanglePlacement logoPlacement(juce::RectanglePlacement::centred
                                             | juce::RectanglePlacement::onlyReduceInSize);

juce::Font versionFont() { return Theme::Fonts::getMonoFont(9.0f, 400.0f); }
} // namespace

// The images are decoded here rather than through JUCE's image cache: the
// cache's timer would outlive the editor and go with the module, on whatever
// thread the host releases its last instance on.
WordmarkComponent::WordmarkComponent()
    : wordmarkImage(juce::ImageFileFormat::loadFrom(CorvaneResources::corvanefreelogo_png,
                                                    CorvaneResources::corvanefreelogo_pngSize)),
      makerLogoImage(juce::ImageFileFormat::loadFrom(CorvaneResources::velmoraaudiologo_png,
                                                     CorvaneResources::velmoraaudiologo_pngSize)),
      makerMarkImage(juce::ImageFileFormat::loadFrom(CorvaneResources::velmoraaudiomark_png,
                                                     CorvaneResources::velmoraaudiomark_pngSize))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setInterceptsMouseClicks(true, false);
}

WordmarkComponent::~WordmarkComponent() = default;

void WordmarkComponent::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

WordmarkComponent::Layout WordmarkComponent::layoutFor(int w, int h) const
{
    const int k = (3 * w) / 4;
    Layout layout;
    layout.wordmarkArea = { 0, 0, juce::jmax(k - kHalfGap, 0), h };
    layout.logoArea = { k + kHalfGap, 0, juce::jmax(w - k - kHalfGap, 0), h };

    if (versionText.isEmpty() || ! wordmarkImage.isValid())
        return layout;

    const int textWidth = static_cast<int>(std::ceil(versionFont().getStringWidthFloat(versionText)));
    const int wordmarkWidth = layout.wordmarkArea.getWidth() - kVersionGap - textWidth;
    if (wordmarkWidth < kMinimumWordmarkWidth)
        return layout;

    // The version follows the wordmark as drawn, which may be narrower than
    // its area when the height limits it.
    layout.wordmarkArea.setWidth(wordmarkWidth);
    const auto drawn =
        wordmarkPlacement.appliedTo(wordmarkImage.getBounds().toDouble(), layout.wordmarkArea.toDouble());
    layout.versionArea = { static_cast<int>(std::ceil(drawn.getRight())) + kVersionGap, 0, textWidth, h };
    return layout;
}

const juce::Image& WordmarkComponent::makerImageFor(int areaHeight) const
{
    // Scaled below half its size, the full logo's small text becomes a row or
    // two of pixels.
    const bool small = makerMarkImage.isValid() && 2 * areaHeight < makerLogoImage.getHeight();
    return small ? makerMarkImage : makerLogoImage;
}

void WordmarkComponent::paint(juce::Graphics& g)
{
    const auto layout = layoutFor(getWidth(), getHeight());

    if (wordmarkImage.isValid() && ! layout.wordmarkArea.isEmpty())
        g.drawImage(wordmarkImage, layout.wordmarkArea.toFloat(), wordmarkPlacement);

    if (const auto& maker = makerImageFor(layout.logoArea.getHeight()); maker.isValid() && ! layout.logoArea.isEmpty())
        g.drawImage(maker, layout.logoArea.toFloat(), logoPlacement);

    if (! layout.versionArea.isEmpty())
    {
        g.setColour(Theme::textFaint);
        g.setFont(versionFont());
        g.drawText(versionText, layout.versionArea, juce::Justification::centredLeft, false);
    }
}
