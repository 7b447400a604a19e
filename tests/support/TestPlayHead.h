#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A play head the test drives: each processor gets its own, as each track
// of a host reads the same transport through its own object.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = true;
    std::optional<double> ppq = 0.0;
    std::optional<double> bpm = 120.0;
    std::optional<juce::int64> timeInSamples;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying(playing);
        if (ppq)
            info.setPpqPosition(*ppq);
        if (bpm)
            info.setBpm(*bpm);
        if (timeInSamples)
            info.setTimeInSamples(*timeInSamples);
        return info;
    }

    // Moves the transport on by one block at the current tempo.
    void advance(int numSamples, double sampleRate)
    {
        if (ppq && bpm)
            *ppq += numSamples * (*bpm / 60.0) / sampleRate;
        if (timeInSamples)
            *timeInSamples += numSamples;
    }
};

// The play head of a VST3 host at the start of the project: the VST3 process
// context always carries the time in samples.
inline TestPlayHead hostPlayHead()
{
    TestPlayHead playHead;
    playHead.timeInSamples = 0;
    return playHead;
}
