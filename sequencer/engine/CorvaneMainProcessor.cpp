// The processor's life: construction with its slot claim, the audio
// callback, preparation, the timer, the host's state calls, the host-facing
// settings and destruction.

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/LinkServices.h"

CorvaneMainProcessor::CorvaneMainProcessor(LinkContext& contextToUse, EditorFactory editorFactory)
    // Active by default, so that hosts that activate only such buses get the
    // silence it writes rather than whatever their buffer held.
    : CorvaneProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true), contextToUse,
                           editorMaker(*this, editorFactory)),
      settings(std::make_shared<PluginSettings>(PluginSettings::kFreeEditionName))
{
    publisher.readAntiClickFadeSetting(*settings);

    // The block's process stamp was checked as the instance joined it.
    if (claim.claimSequencerSlot() >= 0)
        roster.startClaimTicks();

    const auto defaultCount = [](int index) {
        return static_cast<std::int32_t>(parameterTable[static_cast<std::size_t>(index)].defaultValue);
    };
    model.setNumSteps(defaultCount(ParameterIndex::numSteps));
    model.setNumGateSteps(defaultCount(ParameterIndex::numGateSteps));
    model.setNumVolumeSteps(defaultCount(ParameterIndex::numVolumeSteps));
    model.setLinkNumStepsFlag(true);
    model.setAutoRandomize(false);
    model.setAutoRandomizeGate(false);
    model.setIncludeSilence(true);
    model.setAllowRepeats(false);
    model.setRowList({ 0 });

    roster.clearPendingAutoRandomize();

    startTimer(claim.getSlotIndex() >= 0 ? GateRoster::kTimerMillisWithSlot : GateRoster::kTimerMillisWithoutSlot);
    notifyNonParameterStateChange("Initial state");
    model.resetRepeatProbabilities();

    publisher.publishStepRows();

    finishConstruction();
}

CorvaneMainProcessor::~CorvaneMainProcessor()
{
    beginTeardown();

    claim.releaseSequencerSlot();
    parameters.removeListeners();

    // The settings file saves itself on a timer of JUCE's and tells of its
    // changes by a message, both on the message thread: written now, it goes
    // there. Nothing the members leave behind uses it.
    settings->getFile().saveIfNeeded();
    releaseOnMessageThread(std::move(settings));
}

void CorvaneMainProcessor::timerCallback()
{
    guardHostCall([this] {
        if (roster.hasPendingSendAssignments())
            roster.applyPendingSendAssignments();

        // One pass over the gate entries serves the row list and the watch.
        GateAssignmentMarks marks;
        roster.rebuildRowList(roster.scanGates(marks));

        publisher.keepSlotCurrent();

        // Gates are claimed only once the host has started the sequencer and
        // no state is on its way: a host hands a project's state over before
        // it starts the plug-in, and a reopened sequencer that claimed gates
        // under its fresh id first would move them about, and their hosts
        // would read the project as changed.
        roster.claimOnFirstTicks(! savedState.hasLoaded() && parameters.isListening() && ! hasPendingStateLoad());

        // Last, so that the cache holds what this tick changed (the gates a
        // claim assigned are seen on the next tick).
        roster.watchSavedState(marks);
        renewSavedStateCacheWhenDue();
    });
}

// ---- host-facing operations --------------------------------------------------

const juce::String CorvaneMainProcessor::getName() const { return "Corvane Free"; }

void CorvaneMainProcessor::prepareToPlay(double, int)
{
    guardHostCall([this] {
        parameters.addListenersOnce();
        publisher.prepare(linkContext().block);
    });
}

void CorvaneMainProcessor::renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    buffer.clear(); // the sequencer makes no sound
    publisher.processAudio(getPlayHead(), buffer.getNumSamples());
    parameters.tellHostWithThisProcessCall();
}

bool CorvaneMainProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// ---- the saved state ---------------------------------------------------------

// A first preparation still on its way to the message thread is done first
// where the lanes may change, so that a load or save comes after it as the
// host called them; a save on a host thread meanwhile writes the seeds it
// carries in.
void CorvaneMainProcessor::writeState(juce::MemoryBlock& destData)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr || mm->isThisTheMessageThread())
        parameters.finishFirstPreparation();
    savedState.writeSequencerState(destData);
}

void CorvaneMainProcessor::readState(const void* data, int sizeInBytes)
{
    parameters.finishFirstPreparation();
    savedState.readSequencerState(data, sizeInBytes);
}

void CorvaneMainProcessor::hostStateCallBegins(const void* data, int sizeInBytes)
{
    parameters.hostStateCallBegins();

    // The parameters hold the restored values at once, whatever thread the
    // load itself waits for.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        parameters.applyRestoredValuesAtOnce(data, sizeInBytes);
}

void CorvaneMainProcessor::hostStateCallEnds() noexcept
{
    parameters.hostStateCallEnds();

    // The host heard none of the values the state brought while it was inside
    // this call: once it is out, after the load (queued first), they wait for
    // the next process call.
    guardHostCall(
        [this] { entry()->post([this] { guardHostCall([this] { parameters.tellHostTheLoadedValues(); }); }); });
}
