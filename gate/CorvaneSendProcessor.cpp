#include "CorvaneSendProcessor.h"

#include "shared/link/HostCallGuard.h"

CorvaneSendProcessor::CorvaneSendProcessor(LinkContext& contextToUse, EditorFactory editorFactory)
    // Active by default: many hosts activate only the buses a plug-in flags
    // so, and a gate left without channels would leave its track silent.
    : CorvaneProcessorBase(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true),
                           contextToUse, editorMaker(*this, editorFactory)),
      parameters(*this, "Parameters", juce::AudioProcessorValueTreeState::ParameterLayout {})
{
    startTimer(kTimerIntervalMillis);

    finishConstruction();
}

CorvaneSendProcessor::~CorvaneSendProcessor()
{
    beginTeardown();
    claim.giveBack();
}

const juce::String CorvaneSendProcessor::getName() const { return "Corvane Gate"; }

bool CorvaneSendProcessor::acceptsMidi() const { return false; }

bool CorvaneSendProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    return input == output && ! input.isDisabled()
        && (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

void CorvaneSendProcessor::prepareToPlay(double sampleRate, int)
{
    renderer.prepare(sampleRate);
    setLatencySamples(0);
}

// ---- the editor's way in ------------------------------------------------------

GateLink& CorvaneSendProcessor::gateLink() noexcept { return link; }

// ---- the base's ---------------------------------------------------------------

void CorvaneSendProcessor::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    // An output channel without an input holds whatever the host's buffer
    // held before: it plays silence, never that.
    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());

    // Without an entry the gate cannot be linked: the track plays on untouched.
    if (claim.hasEntry())
        renderer.render(buffer, getPlayHead());
}

void CorvaneSendProcessor::writeState(juce::MemoryBlock& destData) { identity.writeGateState(destData); }

void CorvaneSendProcessor::readState(const void* data, int sizeInBytes) { identity.readGateState(data, sizeInBytes); }

void CorvaneSendProcessor::timerCallback()
{
    guardHostCall([this] {
        {
            GateLinkWork::Scope scope(work);
            identity.tellHostOfRestore();
            link.followLinkOfOthers();
            if (claim.followEntryName())
                work.tellHost();
            link.watchLinkedSlot();
            link.nameOnFirstTick();
            link.expireAutoAssignment();
            identity.adoptPendingIdentity();
            link.relinkSavedTarget();
        }

        // Last, so that the cache holds what this tick changed.
        identity.watchSavedState();
        renewSavedStateCacheWhenDue();
    });
}
