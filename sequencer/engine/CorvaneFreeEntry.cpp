// The factory JUCE's plug-in wrappers call; compiled into the plug-in module only.

#include "CorvaneMainProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneMainProcessor();
}
