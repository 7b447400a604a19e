#pragma once

// How an editor control that shows one of the sequencer's parameters is bound
// to it: through JUCE's parameter attachment, which calls the control back at
// once for a change made on the message thread and soon after for one made
// on another thread (a host's automation), always on the message thread.
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The tree's parameter of a row of the parameter table (ParameterIndex);
// null when the tree lacks it.
juce::RangedAudioParameter* findTableParameter(juce::AudioProcessorValueTreeState& parameters, int index);

// An attachment to that parameter that calls `show` with its value (in the
// parameter's own range) now and after every change, until it goes; null,
// and `show` never called, when the tree lacks the parameter. The control
// sets the parameter through the attachment.
std::unique_ptr<juce::ParameterAttachment> bindTableParameter(juce::AudioProcessorValueTreeState& parameters, int index,
                                                              std::function<void(float value)> show);
