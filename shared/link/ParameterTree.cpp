#include "ParameterTree.h"

ParameterTree::ParameterTree(juce::AudioProcessor& processor, const juce::Identifier& valueTreeType,
                             ParameterLayout layout)
    : juce::AudioProcessorValueTreeState(processor, nullptr, valueTreeType, std::move(layout))
{
    // JUCE's tree keeps the timer a private base; only a C-style cast reaches
    // it. Once stopped, nothing starts it again (only its own tick does).
    ((juce::Timer&)*this).stopTimer();
}
