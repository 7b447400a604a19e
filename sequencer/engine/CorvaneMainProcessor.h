#pragma once

// The sequencer plug-in's processor. It makes no sound: it owns the pattern
// and the parameters, claims a slot of the shared block and keeps it filled
// with the pattern and the current cycle so the gates of the process can play
// it, assigns waiting gates to its rows, and saves and restores its state.
//
// It is the shell JUCE's wrapper talks to: the work is done by its parts,
// which it builds in this order and hands what each needs:
//   SequencerSlotClaim   the slot, the sequencer's id, name and colour
//   SlotPublisher        the transport and the slot's contents (audio thread)
//   SequencerParameters  the parameter tree and its hand-over to the model
//   GateRoster           the gates on its rows
//   PatternEdits         the editor's edits and the grid's gestures
//   SequencerSavedState  the saved state
// Its life (the audio callback, the hand-over of the host's state calls, the
// order of destruction, the host's notices) is CorvaneProcessorBase's; the
// processor itself keeps the timer, the settings and the model.
//
// Threads: the audio callback reads the transport and publishes the slot
// (no lock, no allocation, no wait); hosts may change parameters and ask for
// or deliver state on any thread, which the hand-over objects move to the
// message thread; everything else (timer, edits, editor) runs there.

#include "GateRoster.h"
#include "ParameterLayout.h"
#include "ParameterTable.h"
#include "PatternEdits.h"
#include "SequencerChangeSignal.h"
#include "SequencerModel.h"
#include "SequencerParameters.h"
#include "SequencerSavedState.h"
#include "SequencerSlotClaim.h"
#include "SlotPublisher.h"

#include "shared/link/CorvaneProcessorBase.h"
#include "shared/link/LinkContext.h"
#include "shared/link/LinkServices.h"
#include "shared/link/StateChangeNotices.h"
#include "shared/settings/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class CorvaneMainProcessor : public CorvaneProcessorBase, public juce::ChangeBroadcaster, public SequencerChangeSignal
{
public:
    // Makes the sequencer's editor; the module hands one in, an engine alone has none.
    using EditorFactory = juce::AudioProcessorEditor* (*)(CorvaneMainProcessor&);

    // Tests pass a context of their own; the plug-in uses the module's.
    explicit CorvaneMainProcessor(LinkContext& contextToUse = getLinkContext(), EditorFactory editorFactory = nullptr);
    ~CorvaneMainProcessor() override;

    // This edition drives three rows of its grid (row indices 0..2).
    static constexpr int kRowCapacity = SequencerSlotClaim::kRowCapacity;

    // ==== Host-facing: juce::AudioProcessor ====================================
    // Called by the plug-in wrapper as JUCE's wrappers call them; the audio
    // callback, the state calls and the editor are the base's.
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    bool acceptsMidi() const override { return true; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ==== What an editor reads (message thread) ================================
    // The pattern, read-only: edits go through the actions below. The audio
    // thread writes its transport fields (currentStep, playing) meanwhile, and
    // a host thread may set fades and grid settings; those are atomics.
    const SequencerModel& getModel() const noexcept { return model; }
    // The claimed slot of the shared block, -1 without one.
    int getSlotIndex() const noexcept { return claim.getSlotIndex(); }
    juce::String getSequencerName() const { return claim.getSequencerName(); }
    std::uint32_t getSequencerColour() const noexcept { return claim.getSequencerColour(); }
    int getAntiClickFadeSamples() const noexcept { return publisher.getAntiClickFadeSamples(); }
    // The edition's settings file, where the editor keeps its size and tooltips.
    PluginSettings& getSettings() const noexcept { return *settings; }
    // The parameter tree; an editor sets parameters through it as a host does.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters.tree(); }
    // The row value the gates play at `step` in the current cycle, read back
    // from the slot as a gate reads it: what the grid shows.
    int getDisplayedStepRow(int step) { return publisher.getDisplayedStepRow(step); }

    // ==== Edit actions (message thread) ========================================
    // Each changes the model, mirrors the change into the slot at once and
    // tells the host once; an empty reason sends no notice.
    void loopSequenceFrom(int step) { edits.loopSequenceFrom(step); }
    void randomizePattern() { edits.randomizePattern(); }
    void clearStepLocks(const juce::String& reason) { edits.clearStepLocks(reason); }
    void clearPattern(const juce::String& reason) { edits.clearPattern(reason); }
    void clearUnlockedRows(const juce::String& reason) { edits.clearUnlockedRows(reason); }
    void clearRowSteps(int rowValue, const juce::String& reason) { edits.clearRowSteps(rowValue, reason); }
    void fillRow(int rowValue, const juce::String& reason) { edits.fillRow(rowValue, reason); }
    void clearStep(int step, const juce::String& reason) { edits.clearStep(step, reason); }
    void toggleStepRow(int step, int rowValue, const juce::String& reason)
    {
        edits.toggleStepRow(step, rowValue, reason);
    }
    void setStepRow(int step, int rowValue, const juce::String& reason) { edits.setStepRow(step, rowValue, reason); }
    // The gates' fade, held to a sane range, into the settings file too.
    void setAntiClickFadeSamples(int samples)
    {
        settings->setAntiClickFadeSamples(publisher.setAntiClickFadeSamples(samples));
    }

    // ==== The parts an editor works with (message thread) =====================
    // The grid's gestures and the edits the actions above do not name.
    PatternEdits& getPatternEdits() noexcept { return edits; }
    // The gates on this sequencer's rows: finding, renaming, claiming and
    // releasing them, and the open editor's row poll.
    GateRoster& getGateRoster() noexcept { return roster; }

    // ==== The sequencer and its gates (message thread) =========================
    // A user's rename or colour (an empty name is "Sequencer"): the host
    // hears of it once when the name or colour changed, not otherwise.
    void setSequencerName(const juce::String& name)
    {
        if (claim.setSequencerName(name))
            notifyNonParameterStateChange("Rename");
    }
    void setSequencerColour(std::uint32_t argb)
    {
        if (claim.setSequencerColour(argb))
            notifyNonParameterStateChange("Background colour");
    }

    // Tells the host that state outside the parameters changed: only on the
    // message thread, and never while notices are suppressed or a state loads.
    void notifyNonParameterStateChange(const juce::String& reason) { notices().notify(reason); }

    // What changed, for open editors: SequencerChangeSignal's listeners hear
    // it when onPatternChanged, onAllowRepeatsChanged or
    // onIncludeSilenceChanged raises it.

private:
    // Tests reach the internals below through this one door (tests/support):
    // the model to write, the parts' steps one at a time, and the timer's
    // tick, which the tests run in place of the message loop's.
    friend struct CorvaneMainProcessorTestAccess;

    // ---- what the base asks of the processor ----
    void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    void writeState(juce::MemoryBlock& destData) override;
    void readState(const void* data, int sizeInBytes) override;
    void hostStateCallBegins(const void* data, int sizeInBytes) override;
    void hostStateCallEnds() noexcept override;

    // The gates, the slot and the cached state kept current (message thread).
    void timerCallback() override;

    // ---- data, in construction order ----
    std::shared_ptr<PluginSettings> settings;
    SequencerModel model;
    SequencerSlotClaim claim { linkContext(), notices() };
    SlotPublisher publisher { model, claim };
    SequencerParameters parameters {
        *this, model, publisher, notices(), *this, entry(), [this] { return hasPendingStateLoad(); }
    };
    GateRoster roster { linkContext(), model, claim, publisher, notices(), *this, entry(), *this };
    PatternEdits edits { model, claim, publisher, parameters, notices() };
    SequencerSavedState savedState { linkContext(), model,  *settings, claim,  publisher,
                                     parameters,    roster, notices(), entry() };

    JUCE_DECLARE_NON_COPYABLE(CorvaneMainProcessor)
};
