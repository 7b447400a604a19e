#pragma once

// For tests only: where the Options menu looks for the user manual.

#include <juce_core/juce_core.h>

namespace SequencerMenus::Testing
{
// The manual is looked for in `folder` instead of the system's data folder;
// an empty File restores the system's. Message thread.
void setManualFolder(const juce::File& folder);
} // namespace SequencerMenus::Testing
