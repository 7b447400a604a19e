#include "HostParameterView.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
} // namespace

HostParameterView::HostParameterView(juce::AudioProcessor& p) : processor(p)
{
    for (auto& value : heard)
        value = kNone;
    for (auto& value : waiting)
        value = kNone;
    processor.addListener(this);
}

HostParameterView::~HostParameterView() { processor.removeListener(this); }

void HostParameterView::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    if (index >= 0 && index < static_cast<int>(heard.size()) && ! isInHostStateCall())
        heard[static_cast<std::size_t>(index)] = value;
}

void HostParameterView::setWithTheNextProcessCall(int index, float value) noexcept
{
    if (index < 0 || index >= static_cast<int>(waiting.size()) || ! std::isfinite(value))
        return;
    waiting[static_cast<std::size_t>(index)] = value;
    anyWaiting = true; // after the value: the audio thread that sees the flag sees the value
}

void HostParameterView::forgetWaitingValues() noexcept
{
    for (auto& value : waiting)
        value = kNone;
}

float HostParameterView::waitingValue(int index) const noexcept
{
    return index >= 0 && index < static_cast<int>(waiting.size()) ? waiting[static_cast<std::size_t>(index)].load()
                                                                  : kNone;
}

HostParameterView::WaitingValues HostParameterView::waitingValues() const noexcept
{
    WaitingValues values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = waiting[i].load();
    return values;
}

void HostParameterView::putBackWaitingValues(const WaitingValues& values) noexcept
{
    bool any = false;
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        waiting[i] = values[i];
        any = any || ! std::isnan(values[i]);
    }
    if (any)
        anyWaiting = true; // after the values, as setWithTheNextProcessCall
}

float HostParameterView::currentOrWaitingValue(int index) const noexcept
{
    if (const float value = waitingValue(index); ! std::isnan(value))
        return value;
    auto* parameter = processor.getParameters()[index];
    return parameter != nullptr ? parameter->getValue() : kNone;
}

void HostParameterView::announceUnheard()
{
    if (isInHostStateCall())
        return; // the host would drop it; the call's own follow-up announces

    const int count = std::min(static_cast<int>(heard.size()), processor.getParameters().size());
    for (int i = 0; i < count; ++i)
        if (const float told = heard[static_cast<std::size_t>(i)].load(); ! std::isnan(told))
            if (const float value = currentOrWaitingValue(i); ! std::isnan(value) && value != told)
                setWithTheNextProcessCall(i, value);
}

void HostParameterView::tellWaitingValues() noexcept
{
    // A state call under way would drop what is told; the values wait for
    // the next process call after it.
    if (! anyWaiting.load() || isInHostStateCall() || ! anyWaiting.exchange(false))
        return;

    const auto& parameters = processor.getParameters();
    tellingThread = std::this_thread::get_id();
    for (int i = 0; i < static_cast<int>(waiting.size()) && i < parameters.size(); ++i)
    {
        const float value = waiting[static_cast<std::size_t>(i)].exchange(kNone);
        auto* parameter = parameters[i];
        if (std::isnan(value) || parameter == nullptr)
            continue;

        // JUCE's wrapper hands a change made off the message thread to the
        // host with this process call; a value the parameter holds already
        // is told without being set again.
        if (parameter->getValue() != value)
            parameter->setValueNotifyingHost(value);
        else
            parameter->sendValueChangedMessageToListeners(value);
    }
    tellingThread = std::thread::id {};
}
