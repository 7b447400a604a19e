// The processor's life: construction with its slot claim, the audio
// callback, preparation, the host-facing settings and destruction.

#include "CorvaneMainProcessor.h"

#include "shared/link/AudioCallbackGuard.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

namespace
{
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

bool isLiveBlock(const SharedLinkBlock& block) noexcept
{
    return linkLoad(block.magic, std::memory_order_acquire) == kLinkMagic
        && linkLoad(block.version) == kLinkLayoutVersion && linkLoad(block.ready) == 1;
}
} // namespace

CorvaneMainProcessor::CorvaneMainProcessor()
    // Active by default, so that hosts that activate only such buses get the
    // silence it writes rather than whatever their buffer held.
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      MessageThreadTimer(messageThreadEntry),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      settings(std::make_shared<PluginSettings>(PluginSettings::kFreeEditionName))
{
    for (int i = 0; i < ParameterIndex::count; ++i)
    {
        const juce::String id = i < kNumTableParameters ? parameterTable[static_cast<std::size_t>(i)].id
                                                        : kSeedParameters[static_cast<std::size_t>(i - kNumTableParameters)].id;
        parameterSlots[static_cast<std::size_t>(i)] = { parameters.getRawParameterValue(id), parameters.getParameter(id) };
    }

    // These run from the message loop, where an exception would reach the host.
    stateLoader.apply = [this](const void* data, int size) { readSequencerState(data, size); };
    stateSaver.produce = [this](juce::MemoryBlock& destination) {
        guardHostCall([&] {
            if (! stateLoader.getPendingState(destination))
                writeSequencerState(destination);
        });
    };
    stateSaver.aaxHosted = wrapperType == wrapperType_AAX;
    addListener(&saveCacheInvalidator);
    parameterChanges.isBusy = [this] { return stateLoader.hasPendingState(); };
    parameterChanges.onChange = [this](int index) {
        if (index >= 0 && index < kNumTableParameters)
            guardHostCall([&] {
                applyParameterChange(parameterTable[static_cast<std::size_t>(index)].id, currentParameterValue(index));
            });
    };

    readAntiClickFadeSetting();
    sequencerId = makeSequencerId();

    claimSequencerSlot(getLinkContext()); // the block's process stamp was checked as the instance joined it

    model.setNumSteps(16);
    model.setNumGateSteps(16);
    model.setNumVolumeSteps(16);
    model.setLinkNumStepsFlag(true);
    model.setAutoRandomize(false);
    model.setAutoRandomizeGate(false);
    model.setIncludeSilence(true);
    model.setAllowRepeats(false);
    model.setRowList({ 0 });

    pendingAutoRandomizeRows = false;
    pendingAutoRandomizeGates = false;
    pendingAutoRandomizeVolumes = false;

    startTimer(claimTicksLeft > 0 ? kTimerMillisWithSlot : kTimerMillisWithoutSlot);
    notifyNonParameterStateChange("Initial state");
    resetRepeatProbabilities();

    if (auto* slot = ownSlot())
        publishStepRows(*slot, model);

    messageThreadHold.release(); // built: ticks and queued calls may come
}

CorvaneMainProcessor::~CorvaneMainProcessor()
{
    messageThreadHold.engage();

    // From here on no timer tick, hand-over or queued call reaches this
    // object; one running now on another thread is waited for. Only then
    // does what such a call uses go (the listener a host notice reads).
    messageThreadEntry->close();
    removeListener(&saveCacheInvalidator);

    shuttingDown = true;
    waitForAudioCallbacks(callbacksInFlight);

    releaseSequencerSlot();

    for (const auto& p : parameterTable)
        parameters.removeParameterListener(p.id, this);

    stopTimer();
    parameterChanges.stopTimer();
}

// A hand-edited settings file may hold any number; the gates get a sane fade.
void CorvaneMainProcessor::readAntiClickFadeSetting()
{
    antiClickFadeSamples = juce::jlimit(0, kMaxAntiClickFadeSamples, settings->getAntiClickFadeSamples());
    model.markPublishedChange();
}

SequencerId CorvaneMainProcessor::makeSequencerId()
{
    const juce::Uuid uuid;
    const auto* bytes = uuid.getRawData();
    return { juce::ByteOrder::littleEndianInt64(bytes), juce::ByteOrder::littleEndianInt64(bytes + 8) };
}

int CorvaneMainProcessor::claimSequencerSlot(LinkContext& context)
{
    auto* b = context.block;
    if (b == nullptr)
        return -1;

    // Claim, name and colour as one step, so that a sequencer of another
    // module cannot pick the same name or colour meanwhile.
    ScopedLinkWriterLock lock(b);

    for (int i = 0; i < kNumSequencerSlots; ++i)
    {
        auto& slot = b->slots[i];
        std::int32_t expected = 0;
        if (! linkCompareExchange(slot.inUse, expected, std::int32_t { 1 }))
            continue;

        linkStore(slot.sequencerIdLow, sequencerId.low);
        linkStore(slot.sequencerIdHigh, sequencerId.high);
        linkStore(slot.rowCapacity, kRowCapacity);
        linkFetchAdd(slot.epoch, 1);
        linkFetchAdd(b->liveSequencerCount, 1);
        slotIndex = i;

        sequencerName = makeDefaultSequencerName(context, i);
        sequencerColour = pickSequencerColour(context, i);
        setSequencerName(sequencerName);
        linkStore(slot.colour, sequencerColour);

        // The newest sequencer is where new gates go.
        linkStore(b->preferredTargetSlot, i);
        claimTicksLeft = kClaimTicks;
        return i;
    }
    return -1;
}

void CorvaneMainProcessor::releaseSequencerSlot()
{
    const int index = slotIndex;
    auto* b = getLinkContext().block;
    if (! isSlotIndex(index) || b == nullptr)
        return;

    ScopedLinkWriterLock lock(b);
    auto& slot = b->slots[index];

    // A slot holding another id belongs to another sequencer now.
    if (linkLoad(slot.sequencerIdLow) != sequencerId.low || linkLoad(slot.sequencerIdHigh) != sequencerId.high)
        return;

    initSequencerSlot(slot);
    linkFetchAdd(b->liveSequencerCount, -1);
}

void CorvaneMainProcessor::notifyNonParameterStateChange(const juce::String&)
{
    // The host may not hear of it, but the next save holds it.
    noteSavedStateChanged();

    if (suppressHostNotices || loadingState || ! isOnMessageThread())
        return;

    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged(true));
}

SequencerSlot* CorvaneMainProcessor::ownSlot() const noexcept
{
    const int index = slotIndex;
    auto* b = getLinkContext().block;
    return isSlotIndex(index) && b != nullptr ? &b->slots[index] : nullptr;
}

std::int32_t CorvaneMainProcessor::currentCycle() const noexcept
{
    const auto* slot = ownSlot();
    return slot != nullptr ? linkLoad(slot->currentCycle) : 0;
}

// ---- host-facing operations --------------------------------------------------

const juce::String CorvaneMainProcessor::getName() const
{
    return "Corvane Free";
}

void CorvaneMainProcessor::prepareToPlay(double, int)
{
    guardHostCall([this] {
        if (! parameterListenersAdded)
        {
            // The model's lanes change size here: nothing on the message
            // thread (the timer, an editor) may read them meanwhile.
            const MessageThreadHold hold { MessageThreadHold::Engage::now };

            messageThreadEntry->enter([this] {
                for (const auto& p : parameterTable)
                    parameters.addParameterListener(p.id, this);
                applyAllParametersToModel();
                parameterListenersAdded = true;
            });
        }

        sampleCounter = 0;

        if (auto* b = getLinkContext().block)
            block = b;
    });
}

void CorvaneMainProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    ScopedAudioCallback inFlight(callbacksInFlight);

    if (shuttingDown)
    {
        buffer.clear();
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    buffer.clear(); // the sequencer makes no sound

    const int index = slotIndex;
    auto* b = block.load(std::memory_order_acquire);
    if (! isSlotIndex(index) || b == nullptr || ! isLiveBlock(*b))
        return;

    try
    {
        if (auto* playHead = getPlayHead())
        {
            if (const auto position = playHead->getPosition())
            {
                const auto samplePosition = position->getTimeInSamples().orFallback(sampleCounter.load());
                updateTransport(*position);

                if (position->getIsPlaying() || samplePosition >= 0)
                {
                    model.setPlaying(true);
                    publishSlotState(b->slots[index]);
                    publishCount.fetch_add(1);
                }
            }
        }
    }
    catch (...)
    {
    }

    sampleCounter.store(sampleCounter.load(std::memory_order_relaxed) + buffer.getNumSamples(),
                        std::memory_order_relaxed); // the audio thread is its only writer while it plays
}

double CorvaneMainProcessor::getTailLengthSeconds() const
{
    return kInfiniteTailSeconds;
}

bool CorvaneMainProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

bool CorvaneMainProcessor::hasCachedState() const
{
    juce::uint32 age = 0;
    return stateSaver.getCacheAge(age);
}
