// The host benchmark's baseline: a plug-in that does nothing but multiply its
// audio by one gain, built with the same JUCE library, flags and VST3 wrapper
// as the two real modules. Whatever it costs per block is the price of the
// wrapper and the host's call, which every plug-in pays.

#include "support/DummyProcessor.h"

namespace
{
class TrivialGainProcessor : public DummyProcessor
{
public:
    TrivialGainProcessor()
        : DummyProcessor(BusesProperties()
                             .withInput("Input", juce::AudioChannelSet::stereo(), true)
                             .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter(gain = new juce::AudioParameterFloat({ "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
    }

    const juce::String getName() const override { return "Corvane Bench Gain"; }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const juce::ScopedNoDenormals noDenormals;
        buffer.applyGain(gain->get());
    }
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        const auto input = layouts.getMainInputChannelSet();
        return input == layouts.getMainOutputChannelSet()
            && (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
    }

    void getStateInformation(juce::MemoryBlock& destData) override
    {
        juce::MemoryOutputStream(destData, false).writeFloat(gain->get());
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        if (sizeInBytes >= static_cast<int>(sizeof(float)))
            *gain = juce::MemoryInputStream(data, static_cast<size_t>(sizeInBytes), false).readFloat();
    }

private:
    juce::AudioParameterFloat* gain = nullptr;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TrivialGainProcessor(); }
