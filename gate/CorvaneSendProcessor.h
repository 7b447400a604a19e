#pragma once

// The gate plug-in's processor, one instance per gated track. It claims a
// gate entry in the shared block, follows the sequencer slot and row that the
// entry names, and multiplies the track by the gate engine's gain, reading
// tempo and position from its own host transport.
//
// It is the shell JUCE's wrapper talks to: the work is done by its parts,
// which it builds in this order and hands what each needs:
//   GateRenderer       the audio path and the link as the audio thread sees it
//   GateEntryClaim     the instance id, its gate entry and the gate's name
//   GateLinkWork       the locks and host notices of work on the link
//   GateLink           the row the gate plays and wants, the editor's operations
//   GateSavedIdentity  the saved state, restores and adoptions
// Its life (the audio callback, the hand-over of the host's state calls, the
// order of destruction, the host's notices) is CorvaneProcessorBase's; the
// processor itself keeps the timer, which runs the parts' steps in order.
//
// Threads: the audio callback follows the link through the renderer, never
// waiting; hosts may ask for or deliver state on any thread, which the
// hand-over objects move to the message thread; everything else (timer, link
// operations, editor) runs there.

#include "gate/GateEntryClaim.h"
#include "gate/GateLink.h"
#include "gate/GateLinkWork.h"
#include "gate/GateRenderer.h"
#include "gate/GateSavedIdentity.h"
#include "shared/link/CorvaneProcessorBase.h"
#include "shared/link/ParameterTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

class CorvaneSendProcessor : public CorvaneProcessorBase
{
public:
    // Makes the gate's editor; the module hands one in, an engine alone has none.
    using EditorFactory = juce::AudioProcessorEditor* (*)(CorvaneSendProcessor&);

    // Tests pass a context of their own; the plug-in uses the module's.
    explicit CorvaneSendProcessor(LinkContext& contextToUse = getLinkContext(), EditorFactory editorFactory = nullptr);
    ~CorvaneSendProcessor() override;

    // ==== Host-facing: juce::AudioProcessor ====================================
    // Called by the plug-in wrapper as JUCE's wrappers call them; the audio
    // callback, the state calls and the editor are the base's.
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    bool acceptsMidi() const override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ==== The editor's way in (message thread) =================================
    // The link: what the gate plays and is called, and the operations a user
    // chooses.
    GateLink& gateLink() noexcept;

private:
    // Tests reach the parts through this one door (tests/support): the
    // instance id, the saved target and a copy's pending adoption, which the
    // editor has no need to see, and the timer's tick, which the tests run in
    // place of the message loop's.
    friend struct CorvaneSendProcessorTestAccess;

    static constexpr int kTimerIntervalMillis = 100;

    // ---- juce::Timer: follows the link every 100 ms ----
    void timerCallback() override;

    // ---- the base's ----
    void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    void writeState(juce::MemoryBlock& destData) override;
    void readState(const void* data, int sizeInBytes) override;

    ParameterTree parameters;
    GateRenderer renderer { linkContext() };
    GateEntryClaim claim { linkContext() };
    GateLinkWork work { linkContext(), notices() };
    GateLink link { linkContext(), claim, renderer, work };
    GateSavedIdentity identity { linkContext(), parameters, claim, link, work };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneSendProcessor)
};
