#pragma once

// What tests read from a sequencer's saved state (JUCE's binary XML, also
// when a plug-in wrapper appended data of its own): its parameters and the
// pattern it holds. Any thread.

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

std::unique_ptr<juce::XmlElement> savedStateXml(const juce::MemoryBlock& state);

// The saved pattern: the model's tree, every attribute of it but the
// transport's fields, as "element index attribute=value" lines.
std::vector<juce::String> savedPattern(const juce::MemoryBlock& state);

// The lines of `saved` that differ from `file`, the first few of them; empty
// when none does.
juce::String patternDifferences(const std::vector<juce::String>& file, const std::vector<juce::String>& saved);

// The saved parameter values, by parameter id, in the parameters' own units.
std::map<juce::String, double> savedParameters(const juce::MemoryBlock& state);
