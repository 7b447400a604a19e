/*
 * Loads built VST3 bundles through JUCE's VST3PluginFormat and edits the saved state that JUCE's
 * hosting side produces. loadVst3 scans a bundle and hands its first description to
 * createVst3Instance. componentStateXml unwraps the base64 component state inside the host's
 * IComponent element, and hostStateWithComponent wraps edited XML back into that same host
 * document. sequencerStateWithRows chains these with setFixedRows, so the host document from
 * componentStateXml must be kept for the rewrap.
 */
#include "HostedPlugin.h"

HostedPlugin loadVst3(const juce::String& bundlePath, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
#if JUCE_WINDOWS
    // JUCE's hosting on Windows takes the module inside a bundle folder.
    const juce::File bundle(bundlePath);
    // A bundle folder is turned into its module path, e.g. a folder Seq.vst3 gives
    // Seq.vst3/Contents/x86_64-win/Seq.vst3; a path that is not a directory is passed on
    // unchanged.
    format.findAllTypesForFile(
        types,
        bundle.isDirectory() ? bundle.getChildFile("Contents/x86_64-win/" + bundle.getFileName()).getFullPathName()
                             : bundlePath);
#else
    format.findAllTypesForFile(types, bundlePath);
#endif

    // With nothing found, the result has a null description and a null instance, and only error is
    // set.
    if (types.isEmpty())
    {
        HostedPlugin hosted;
        hosted.error = "no plug-in found in " + bundlePath;
        return hosted;
    }

    // Only the first type the bundle reports is instantiated.
    return createVst3Instance(*types[0], sampleRate, blockSize);
}

HostedPlugin createVst3Instance(const juce::PluginDescription& description, double sampleRate, int blockSize)
{
    HostedPlugin hosted;
    juce::VST3PluginFormat format;
    // The result owns its own copy of the description; on failure instance is null and error holds
    // what JUCE reported.
    hosted.description = std::make_unique<juce::PluginDescription>(description);
    hosted.instance = format.createInstanceFromDescription(*hosted.description, sampleRate, blockSize, hosted.error);
    return hosted;
}

std::unique_ptr<juce::XmlElement> componentStateXml(juce::AudioPluginInstance& plugin,
                                                    std::unique_ptr<juce::XmlElement>* hostXml)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    // Yields null for data that is not JUCE's binary XML, so an unreadable host state ends in an
    // empty result below.
    auto host = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock state;
    // Returns empty when there is no IComponent child or its text is not valid base64; hostXml is
    // left untouched then.
    if (component == nullptr || ! state.fromBase64Encoding(component->getAllSubText()))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    // The host document is handed over even when the decoded bytes are not XML and xml is null.
    if (hostXml != nullptr)
        *hostXml = std::move(host);
    return xml;
}

juce::MemoryBlock hostStateWithComponent(juce::XmlElement& hostXml, const juce::XmlElement& state)
{
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(state, component);
    // Without an IComponent child, the host document is re-encoded unchanged and state is dropped.
    if (auto* element = hostXml.getChildByName("IComponent"))
    {
        // Old text is removed first, so the element ends up holding the single new base64 text.
        element->deleteAllTextElements();
        element->addTextElement(component.toBase64Encoding());
    }
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(hostXml, hostState);
    return hostState;
}

juce::MemoryBlock sequencerStateWithRows(juce::AudioPluginInstance& sequencer, const std::function<int(int)>& rowAt)
{
    std::unique_ptr<juce::XmlElement> host;
    auto xml = componentStateXml(sequencer, &host);
    // A non-null xml means host was filled, which the dereference below relies on.
    if (xml == nullptr)
        return {};

    setFixedRows(*xml, rowAt);
    return hostStateWithComponent(*host, *xml);
}

void setFixedRows(juce::XmlElement& sequencerState, const std::function<int(int)>& rowAt)
{
    // Every PARAM whose id is autoRandomize gets value 0; without one, only the step rows change.
    for (auto* param : sequencerState.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "autoRandomize")
            param->setAttribute("value", 0.0);

    setStepRows(sequencerState, rowAt);
}

void setStepRows(juce::XmlElement& sequencerState, const std::function<int(int)>& rowAt)
{
    if (auto* model = sequencerState.getChildByName("Sequencer"))
        for (auto* step : model->getChildWithTagNameIterator("Step"))
        {
            // rowAt receives the Step's index attribute, read as 0 when it is absent; without a
            // Sequencer child no step changes.
            step->setAttribute("activeRow", rowAt(step->getIntAttribute("index")));
            step->setAttribute("wasTouched", 1);
        }
}
