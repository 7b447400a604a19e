/*
 * Builds the host's parameter layout from parameterTable, one parameter per row in table order, so
 * a parameter's layout index is its row. Seed rows become integer parameters whose maximum is
 * kMaxSeedParameterValue; every other row becomes a float parameter with the row's range,
 * interval, default, skew and meta flag.
 */
#include "ParameterLayout.h"

#include "ParameterTable.h"

#include <cmath>

namespace
{
// Puts the skew centre at the middle of the normalised range (single precision,
// as the hosts' saved normalised values were made with it).
float skewFor(const ParameterDefinition& p) noexcept
{
    if (p.skewCentre <= 0.0f)
        return 1.0f;
    // Example for numSteps (1..32, centre 16): (16 - 1) / 31 ≈ 0.484, and log 0.5 / log 0.484 ≈
    // 0.955, so normalised 0.5 maps back to 16.
    return std::log(0.5f) / std::log((p.skewCentre - p.minimum) / (p.maximum - p.minimum));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createSequencerParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& p : parameterTable)
    {
        if (p.kind == ParameterKind::seed)
        {
            layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID { p.id, 1 }, p.name,
                                                                 static_cast<int>(p.minimum), kMaxSeedParameterValue,
                                                                 static_cast<int>(p.defaultValue)));
            continue;
        }

        const juce::NormalisableRange<float> range(p.minimum, p.maximum, p.interval, skewFor(p), false);
        auto attributes = juce::AudioParameterFloatAttributes();
        if (p.meta)
            attributes = attributes.withMeta(true);

        layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { p.id, 1 }, p.name, range,
                                                               p.defaultValue, attributes));
    }

    return layout;
}
