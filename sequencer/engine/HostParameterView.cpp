#include "HostParameterView.h"

HostParameterView::HostParameterView(juce::AudioProcessor& p) : processor(p)
{
    const auto& parameters = processor.getParameters();
    for (std::size_t i = 0; i < heard.size(); ++i)
    {
        auto* parameter = static_cast<int>(i) < parameters.size() ? parameters[static_cast<int>(i)] : nullptr;
        heard[i] = parameter != nullptr ? parameter->getDefaultValue() : 0.0f;
    }
    processor.addListener(this);
}

HostParameterView::~HostParameterView()
{
    processor.removeListener(this);
}

void HostParameterView::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    if (index >= 0 && index < static_cast<int>(heard.size()) && ! isInHostStateCall())
        heard[static_cast<std::size_t>(index)] = value;
}

void HostParameterView::announceUnheard()
{
    if (isInHostStateCall())
        return; // the host would drop it; the call's own follow-up announces

    const auto& parameters = processor.getParameters();
    announcing = true;
    const juce::ScopeGuard done { [this] { announcing = false; } };
    for (std::size_t i = 0; i < heard.size() && static_cast<int>(i) < parameters.size(); ++i)
        if (auto* parameter = parameters[static_cast<int>(i)]; parameter != nullptr)
            if (const float value = parameter->getValue(); value != heard[i].load())
                parameter->setValueNotifyingHost(value); // heard through the listener
}
