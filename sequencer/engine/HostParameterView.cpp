#include "HostParameterView.h"

#include <cmath>
#include <limits>

HostParameterView::HostParameterView(juce::AudioProcessor& p) : processor(p)
{
    for (auto& value : heard)
        value = std::numeric_limits<float>::quiet_NaN();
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
            if (const float told = heard[i].load(); ! std::isnan(told))
                if (const float value = parameter->getValue(); value != told)
                    parameter->setValueNotifyingHost(value); // heard through the listener
}
