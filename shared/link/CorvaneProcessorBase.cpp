#include "CorvaneProcessorBase.h"

#include "AudioCallbackGuard.h"
#include "HostCallGuard.h"

CorvaneProcessorBase::CorvaneProcessorBase(const BusesProperties& buses, LinkContext& contextToUse,
                                           EditorMaker editorMaker)
    : juce::AudioProcessor(buses), MessageThreadTimer(messageThreadEntry), context(contextToUse),
      makeEditor(std::move(editorMaker))
{
    // Both run from the message loop, where an exception would reach the host.
    stateLoader.apply = [this](const void* data, int size) { guardHostCall([&] { readState(data, size); }); };
    stateSaver.produce = [this](juce::MemoryBlock& out) {
        guardHostCall([&] {
            if (! stateLoader.getPendingState(out))
                writeState(out);
        });
    };
    stateSaver.aaxHosted = wrapperType == wrapperType_AAX;
}

CorvaneProcessorBase::~CorvaneProcessorBase()
{
    jassert(shuttingDown.load()); // the derived destructor began with beginTeardown
}

void CorvaneProcessorBase::finishConstruction()
{
    // Built: ticks and queued calls may come.
    construction.leave();
    messageThreadHold.release();
}

// The order in which a processor goes, on whatever thread the host destroys
// it. The hold comes first: from here until the last member is gone the
// module's message thread stays out, so that a call it is in finishes first
// (for up to the hold's limit: one that never comes is waiting, maybe for
// this very thread). Then the entry closes: no tick, hand-over or queued call
// reaches the processor from now on, and one running on another thread is
// waited for; only after that does anything such a call uses go. Then the
// audio callback: a callback that starts now returns at once, and one in
// flight is waited for, however long, since it reads what the derived
// processor is about to give back. The derived destructor then gives back
// what it holds in the block; its members go, then these, the hold last.
void CorvaneProcessorBase::beginTeardown() noexcept
{
    messageThreadHold.engage();
    messageThreadEntry->close();

    shuttingDown = true;
    waitForAudioCallbacks(callbacksInFlight);
    stopTimer();
}

// ---- audio thread ---------------------------------------------------------------

void CorvaneProcessorBase::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedAudioCallback inFlight(callbacksInFlight);

    // Read after the callback counted itself, in the one order with the
    // destructor's store and wait: either it sees the processor going, or
    // the destructor waits for it.
    if (shuttingDown.load())
    {
        buffer.clear();
        return;
    }

    const juce::ScopedNoDenormals noDenormals;
    renderBlock(buffer, midi);
}

double CorvaneProcessorBase::getTailLengthSeconds() const { return kInfiniteTailSeconds; }

// ---- editor -------------------------------------------------------------------

juce::AudioProcessorEditor* CorvaneProcessorBase::createEditor() { return makeEditor ? makeEditor() : nullptr; }

bool CorvaneProcessorBase::hasEditor() const { return static_cast<bool>(makeEditor); }

// ---- state hand-over ----------------------------------------------------------

void CorvaneProcessorBase::getStateInformation(juce::MemoryBlock& destData)
{
    guardHostCall([&] {
        saveForHost(destData, stateLoader, stateSaver, *messageThreadEntry,
                    [this](juce::MemoryBlock& out) { writeState(out); });
    });
}

void CorvaneProcessorBase::setStateInformation(const void* data, int sizeInBytes)
{
    guardHostCall([&] {
        hostStateCallBegins(data, sizeInBytes);
        const juce::ScopeGuard ends { [this] { hostStateCallEnds(); } };

        // Applied here, on the message thread or without one, it is applied
        // inside the entry as a handed-over one is: a host thread saving
        // meanwhile waits rather than read the state half-way through.
        if (! stateLoader.post(data, sizeInBytes))
            messageThreadEntry->enter([&] { readState(data, sizeInBytes); });
    });
}

void CorvaneProcessorBase::renewSavedStateCacheWhenDue(juce::uint32 maxAgeMillis)
{
    stateSaver.renewCacheWhenDue(maxAgeMillis);
}

bool CorvaneProcessorBase::hasPendingStateLoad() const { return stateLoader.hasPendingState(); }

bool CorvaneProcessorBase::savedStateCacheAge(juce::uint32& ageMillis) const
{
    return stateSaver.getCacheAge(ageMillis);
}
