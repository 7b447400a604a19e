#pragma once

// Loads a built VST3 bundle with JUCE's own VST3 hosting, as a host does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

struct HostedPlugin
{
    std::unique_ptr<juce::PluginDescription> description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

HostedPlugin loadVst3(const juce::String& bundlePath, double sampleRate = 48000.0, int blockSize = 512);

// Another instance of a plug-in already described, without scanning its
// bundle again (JUCE keeps the module loaded).
HostedPlugin createVst3Instance(const juce::PluginDescription& description, double sampleRate = 48000.0,
                                int blockSize = 512);

// JUCE's VST3 hosting wraps a plug-in's own state (the component state) in an
// XML element of its own, base64 encoded. This is the plug-in's own state as
// XML; `hostXml`, when given, receives the wrapping document.
std::unique_ptr<juce::XmlElement> componentStateXml(juce::AudioPluginInstance& plugin,
                                                    std::unique_ptr<juce::XmlElement>* hostXml = nullptr);

// The wrapping document with the component state replaced by `state`, ready
// for setStateInformation.
juce::MemoryBlock hostStateWithComponent(juce::XmlElement& hostXml, const juce::XmlElement& state);

// Makes the sequencer's own saved state hold a fixed pattern, as a saved
// project holds one: automatic rows off, and every step i playing `rowAt(i)`
// (0 is silence, 1 and up a row index plus one).
void setFixedRows(juce::XmlElement& sequencerState, const std::function<int(int)>& rowAt);

// Every step i of the sequencer's saved state plays `rowAt(i)`, as drawn by
// hand; the automatic rows stay as they are (when on, they take over from
// the second pattern cycle on).
void setStepRows(juce::XmlElement& sequencerState, const std::function<int(int)>& rowAt);

// The sequencer's own saved state with a fixed pattern, as a saved project
// holds one: automatic rows off, and every step i playing `rowAt(i)` (0 is
// silence, 1 and up a row index plus one). Empty when the state cannot be read.
juce::MemoryBlock sequencerStateWithRows(juce::AudioPluginInstance& sequencer, const std::function<int(int)>& rowAt);
