/*
 * Decodes a saved state into JUCE XML on each call and reads it in two ways: as flat "element
 * index attribute=value" lines from the Sequencer element, and as a map from PARAM id to value.
 * patternDifferences compares two such line lists position by position, so the lists match up only
 * when both come from trees of the same shape.
 */
#include "SavedSequencerState.h"

#include <juce_audio_processors/juce_audio_processors.h>

std::unique_ptr<juce::XmlElement> savedStateXml(const juce::MemoryBlock& state)
{
    // Null when the block does not hold JUCE's binary XML.
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}

std::vector<juce::String> savedPattern(const juce::MemoryBlock& state)
{
    std::vector<juce::String> lines;
    const auto xml = savedStateXml(state);
    auto* sequencer = xml != nullptr ? xml->getChildByName("Sequencer") : nullptr;
    // Without XML, or without a Sequencer child, the pattern is an empty list.
    if (sequencer == nullptr)
        return lines;

    const auto addAttributes = [&lines](const juce::XmlElement& element, const juce::String& where) {
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (const auto name = element.getAttributeName(i); name != "currentStep" && name != "playing")
                lines.push_back(where + " " + name + "=" + element.getAttributeValue(i));
    };
    addAttributes(*sequencer, "Sequencer");
    int index = 0;
    for (auto* child : sequencer->getChildIterator())
        addAttributes(*child, child->getTagName() + " " + juce::String(index++));
    return lines;
}

juce::String patternDifferences(const std::vector<juce::String>& file, const std::vector<juce::String>& saved)
{
    // When the lengths differ, the lines are not compared at all.
    if (file.size() != saved.size())
        return "the file has " + juce::String(file.size()) + " values, the save " + juce::String(saved.size());

    juce::StringArray differences;
    int count = 0;
    // Every difference is counted, but only the first six are listed. Nine differences give "9
    // values differ: " followed by six pairs.
    for (std::size_t i = 0; i < file.size(); ++i)
        if (file[i] != saved[i] && ++count <= 6)
            differences.add(file[i] + " -> " + saved[i]);
    return count == 0 ? juce::String() : juce::String(count) + " values differ: " + differences.joinIntoString("; ");
}

std::map<juce::String, double> savedParameters(const juce::MemoryBlock& state)
{
    std::map<juce::String, double> values;
    // A later PARAM with the same id overwrites the earlier value.
    if (const auto xml = savedStateXml(state))
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}
