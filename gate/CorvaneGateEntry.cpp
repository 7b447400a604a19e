// The factory JUCE's plug-in wrappers call; compiled into the plug-in module only.

#include "gate/CorvaneSendProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneSendProcessor();
}
