// Prints the host parameters of both plug-ins as their processors report
// them, for the manual's parameter table: one line each, fields separated by
// tabs: plug-in, parameter id, name, range, default. The manual's build
// (packaging/build-manual) joins each line with its description, so a
// parameter added, renamed or given another range or default shows in the
// next manual as it is, and one without a description stops the build.
//
// Each processor is made as a host makes it, on this program's own shared
// block and with a settings folder of its own that is removed afterwards;
// the program runs no message loop and opens no window.

#include "gate/CorvaneSendProcessor.h"
#include "sequencer/engine/CorvaneMainProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>

namespace
{
bool isSwitch(const juce::RangedAudioParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return true;
    const auto& range = parameter.getNormalisableRange();
    return range.start == 0.0f && range.end == 1.0f && range.interval == 1.0f;
}

bool isWhole(const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterInt*>(&parameter) != nullptr
        || parameter.getNormalisableRange().interval == 1.0f;
}

juce::String plainText(const juce::RangedAudioParameter& parameter, float value)
{
    if (isSwitch(parameter))
        return value >= 0.5f ? "On" : "Off";
    // Whole numbers are ints; a float holds the largest int only as the
    // power of two above it, which the processors take as the largest int.
    if (isWhole(parameter))
        return juce::String(std::clamp<juce::int64>(std::llround(value), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    return juce::String(value, 2);
}

void printParameter(const juce::String& plugin, const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    auto rangeText = plainText(parameter, range.start) + " to " + plainText(parameter, range.end);
    if (isSwitch(parameter))
        rangeText = "Off or On";
    const auto defaultValue = range.convertFrom0to1(parameter.getDefaultValue());

    std::cout << plugin << '\t' << parameter.getParameterID() << '\t' << parameter.getName(128) << '\t' << rangeText
              << '\t' << plainText(parameter, defaultValue) << '\n';
}

// Every parameter the processor reports, in its order. A processor without a
// bypass parameter of its own gets the VST3 format's "Bypass" switch from
// JUCE's wrapper (off by default), which hosts list with the rest.
bool printParameters(const juce::String& plugin, juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
        {
            std::cerr << plugin << ": parameter " << parameter->getName(128) << " has no range\n";
            return false;
        }
        printParameter(plugin, *ranged);
    }

    if (processor.getBypassParameter() == nullptr)
    {
        const juce::AudioParameterBool formatBypass { juce::ParameterID { "bypass", 1 }, "Bypass", false };
        printParameter(plugin, formatBypass);
    }
    return true;
}
} // namespace

int main()
{
    // The processors keep settings files: these go to a folder of their own.
    const auto settings = juce::File::createTempFile("corvane-parameter-list");
    settings.createDirectory();
    setenv("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);

    bool ok = false;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        auto sequencer = std::make_unique<CorvaneMainProcessor>();
        auto gate = std::make_unique<CorvaneSendProcessor>();
        ok = printParameters("Corvane Free", *sequencer) && printParameters("Corvane Gate", *gate);
    }

    settings.deleteRecursively();
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
