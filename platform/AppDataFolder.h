#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The user's roaming application-data folder: $XDG_CONFIG_HOME when it names
// an absolute path, else JUCE's user application data directory. An empty
// File when no home folder is known: the file-system root is never used.
juce::File getRoamingAppDataFolder();
} // namespace platform
