/*
 * Finds a parameter-table row's parameter in the value tree by its id. bindTableParameter wraps it
 * in an attachment that sends the current value straight away.
 */
#include "sequencer/editor/ParameterBinding.h"

#include "sequencer/engine/ParameterTable.h"

juce::RangedAudioParameter* findTableParameter(juce::AudioProcessorValueTreeState& parameters, int index)
{
    // Indexes outside the table give null instead of reading past it.
    if (index < 0 || index >= kNumTableParameters)
        return nullptr;
    return parameters.getParameter(parameterTable[static_cast<std::size_t>(index)].id);
}

std::unique_ptr<juce::ParameterAttachment> bindTableParameter(juce::AudioProcessorValueTreeState& parameters, int index,
                                                              std::function<void(float value)> show)
{
    auto* parameter = findTableParameter(parameters, index);
    if (parameter == nullptr)
        return {};

    auto attachment = std::make_unique<juce::ParameterAttachment>(*parameter, std::move(show));
    attachment->sendInitialUpdate();
    return attachment;
}
