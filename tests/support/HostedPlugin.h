#pragma once

// Loads a built VST3 bundle with JUCE's own VST3 hosting, as a host does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

struct HostedPlugin
{
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

HostedPlugin loadVst3(const juce::String& bundlePath, double sampleRate = 48000.0, int blockSize = 512);
