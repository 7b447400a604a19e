#pragma once

// The palette of both editors. Message thread only, like all drawing. Two
// names may share a value and still stay apart (pressedFill and arcTrack,
// hoverFill and separator): each user takes the one that says what it draws.

#include <juce_graphics/juce_graphics.h>

namespace Theme
{
inline const juce::Colour windowBackground { 0xff1d1d1eu };
inline const juce::Colour panelBackground { 0xff1a1a1cu };
inline const juce::Colour controlFill { 0x40000000u };
inline const juce::Colour outline { 0x14ffffffu };
inline const juce::Colour textPrimary { 0xebffffffu };
inline const juce::Colour textSecondary { 0xbfffffffu };
inline const juce::Colour textDim { 0x8cffffffu };
inline const juce::Colour textFaint { 0x59ffffffu };
inline const juce::Colour accent { 0xffa8c1eeu };
inline const juce::Colour accentFill { 0x386c8cc8u };
inline const juce::Colour accentOutline { 0x806c8cc8u };
inline const juce::Colour pressedFill { 0x0fffffffu };
inline const juce::Colour hoverFill { 0x0dffffffu };
inline const juce::Colour arcTrack { 0x0fffffffu };
inline const juce::Colour separator { 0x0dffffffu };
inline const juce::Colour faintFill { 0x06ffffffu };
inline const juce::Colour cellBlue { 0xff6e82dcu };
inline const juce::Colour cellDeepBlue { 0xff3c50b4u };
inline const juce::Colour mutedRed { 0xffa05555u };
inline const juce::Colour mutedRedText { 0xbfa05555u };
inline const juce::Colour alertRed { 0xffff5a5au };
inline const juce::Colour purple { 0x8c965ac8u };
inline const juce::Colour violetOutline { 0x99b478e6u };
inline const juce::Colour buttonBlue { 0xff5a7fd6u };
} // namespace Theme
