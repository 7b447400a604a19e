#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The user's roaming application-data folder (platform::roamingAppDataFolder)
// as a File; an empty File when the system names none.
juce::File getRoamingAppDataFolder();
} // namespace platform
