#pragma once

// What both plug-ins' processors share: their life in a host that builds,
// calls and destroys them on threads of its own choosing, their module's
// shared block, the hand-over of state calls to the message thread, the
// notices that tell the host of a change, and the editor a module hands in.
// A processor derives from this, renders its audio in renderBlock, writes and
// reads its state in writeState and readState, calls finishConstruction last
// in its constructor and beginTeardown first in its destructor.
//
// Threads: processBlock (and so renderBlock) on the audio thread, never
// waiting; the state calls on any host thread, handed over to the message
// thread where one runs (writeState and readState run there, or on the host's
// thread inside the entry); the timer's ticks and queued calls on the message
// thread, inside the entry; construction and destruction on any host thread.
// No host call waits for the message thread without an end: a host may call
// from a thread that its GUI thread, which may be the message thread, is
// waiting for.

#include "LinkContext.h"
#include "MessageThreadEntry.h"
#include "MessageThreadHandOver.h"
#include "MessageThreadHold.h"
#include "SharedBlockUser.h"
#include "StateChangeNotices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class CorvaneProcessorBase : private MessageThreadEntryOwner, public juce::AudioProcessor, public MessageThreadTimer
{
public:
    // Makes the processor's editor; empty for a processor without one.
    using EditorMaker = std::function<juce::AudioProcessorEditor*()>;

    // `contextToUse`: the module's context, or a test's own.
    CorvaneProcessorBase(const BusesProperties& buses, LinkContext& contextToUse, EditorMaker editorMaker);
    ~CorvaneProcessorBase() override;

    // ==== Host-facing: juce::AudioProcessor ====================================
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) final;
    using juce::AudioProcessor::processBlock;
    void releaseResources() final {}
    double getTailLengthSeconds() const final;
    bool producesMidi() const final { return false; }
    bool supportsMPE() const final { return false; }
    bool isMidiEffect() const final { return false; }
    juce::AudioProcessorEditor* createEditor() final;
    bool hasEditor() const final;
    // One program, which hosts list by the plug-in's name (the VST3 SDK's
    // validator refuses an empty one); it cannot be renamed.
    int getNumPrograms() final { return 1; }
    int getCurrentProgram() final { return 0; }
    void setCurrentProgram(int) final {}
    const juce::String getProgramName(int) final { return getName(); }
    void changeProgramName(int, const juce::String&) final {}
    void getStateInformation(juce::MemoryBlock& destData) final;
    void setStateInformation(const void* data, int sizeInBytes) final;

    // The module's context: the block, the lookups on it and the module's
    // gate preferences (message thread, and the audio thread's reads of the
    // block).
    LinkContext& linkContext() const noexcept { return context; }

protected:
    // A derived processor's editor maker: `factory` (none when null) called
    // with the processor.
    template <typename Processor>
    static EditorMaker editorMaker(Processor& processor, juce::AudioProcessorEditor* (*factory)(Processor&))
    {
        if (factory == nullptr)
            return {};
        return [&processor, factory] { return factory(processor); };
    }

    // ---- what a derived processor does ----
    // Audio thread, inside processBlock, unless the processor is going: no
    // lock, no allocation, no wait.
    virtual void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept = 0;
    // The saved state; message thread, or a host thread inside the entry.
    virtual void writeState(juce::MemoryBlock& destData) = 0;
    virtual void readState(const void* data, int sizeInBytes) = 0;
    // Around a host's setStateInformation, on the host's thread: begins before
    // the state is handed over or read, ends after, also when that failed.
    virtual void hostStateCallBegins(const void* /*data*/, int /*sizeInBytes*/) {}
    virtual void hostStateCallEnds() noexcept {}

    // ---- life ----
    // Last in the derived constructor: the message thread may come in now.
    void finishConstruction();
    // First in the derived destructor; see the definition for the order.
    void beginTeardown() noexcept;

    // ---- the message thread's way in ----
    // The entry every tick, hand-over and queued call of the processor goes
    // through; closed by beginTeardown.
    const std::shared_ptr<MessageThreadEntry>& entry() const noexcept { return messageThreadEntry; }

    // ---- the saved state and the host's notices ----
    StateChangeNotices& notices() noexcept { return stateNotices; }
    // Any thread, once a write of something the saved state holds is done.
    void noteSavedStateChanged() noexcept { stateNotices.noteStateChanged(); }
    // Timer: renews the cached state a host thread is served, when due.
    void renewSavedStateCacheWhenDue(juce::uint32 maxAgeMillis = StateSaveOnMessageThread::kCacheRenewalMillis);
    // A state a host delivered that the message thread has not applied yet.
    bool hasPendingStateLoad() const;
    // Milliseconds since the cached state was made; false without one. Only
    // the tests ask, through the processors' doors (tests/support): a host
    // never sees the cache's age, only the state it is served.
    bool savedStateCacheAge(juce::uint32& ageMillis) const;

private:
    // Declared first: a host thread's constructor and destructor keep the
    // module's message thread out while the members are built (until
    // finishConstruction) and while they go (from beginTeardown until the
    // last one is gone), so that JUCE's own timer inside the parameter tree,
    // started before the tree is complete, cannot tick before ParameterTree
    // stops it; no tick or queued call meets a half-built object; and message
    // thread code outside the entry finishes before the members go. A message
    // thread that does not come within the hold's limit is left out: it is
    // waiting, for the caller if nothing else, and nothing of JUCE's ticks
    // inside a built processor.
    MessageThreadHold messageThreadHold { MessageThreadHold::Engage::now };
    // And, held or not, no tick or queued call of the processor's own runs
    // before finishConstruction.
    MessageThreadEntry::Construction construction { *messageThreadEntry };

    LinkContext& context;
    // Counts the instance as a user of the context's block from here until
    // the derived processor has given back everything it holds in the block.
    SharedBlockUser blockUser { context };

    StateLoadOnMessageThread stateLoader { messageThreadEntry };
    StateSaveOnMessageThread stateSaver { messageThreadEntry };
    StateChangeNotices stateNotices { *this, stateSaver, *messageThreadEntry };

    std::atomic<bool> shuttingDown { false };
    std::atomic<int> callbacksInFlight { 0 };

    const EditorMaker makeEditor;

    JUCE_DECLARE_NON_COPYABLE(CorvaneProcessorBase)
};
