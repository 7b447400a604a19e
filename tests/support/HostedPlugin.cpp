#include "HostedPlugin.h"

HostedPlugin loadVst3(const juce::String& bundlePath, double sampleRate, int blockSize)
{
    HostedPlugin hosted;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath);

    if (types.isEmpty())
    {
        hosted.error = "no plug-in found in " + bundlePath;
        return hosted;
    }

    hosted.description = std::make_unique<juce::PluginDescription>(*types[0]);
    hosted.instance = format.createInstanceFromDescription(*hosted.description, sampleRate, blockSize, hosted.error);
    return hosted;
}
