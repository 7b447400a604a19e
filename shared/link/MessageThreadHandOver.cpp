#include "MessageThreadHandOver.h"

namespace
{
bool isOnMessageThreadOrHasNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

std::unique_ptr<juce::XmlElement> parseParametersTree(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary(data, size);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase("Parameters"))
        return {};
    return xml;
}

juce::uint32 nowMillis() { return juce::Time::getMillisecondCounter(); }
} // namespace

// ---- StateLoadOnMessageThread ----------------------------------------------

StateLoadOnMessageThread::~StateLoadOnMessageThread() { cancelPendingUpdate(); }

bool StateLoadOnMessageThread::post(const void* data, int size)
{
    if (isOnMessageThreadOrHasNone())
    {
        const juce::ScopedLock sl(lock);
        pending.reset();
        hasPending = false;
        return false;
    }

    if (parseParametersTree(data, size) == nullptr)
        return true;

    {
        const juce::ScopedLock sl(lock);
        pending.replaceAll(data, static_cast<size_t>(size));
        hasPending = true;
    }
    triggerAsyncUpdate();
    return true;
}

bool StateLoadOnMessageThread::getPendingState(juce::MemoryBlock& out) const
{
    const juce::ScopedLock sl(lock);
    if (! hasPending)
        return false;
    out = pending;
    return true;
}

bool StateLoadOnMessageThread::hasPendingState() const
{
    const juce::ScopedLock sl(lock);
    return hasPending;
}

void StateLoadOnMessageThread::handleAsyncUpdate()
{
    juce::MemoryBlock taken;
    {
        const juce::ScopedLock sl(lock);
        if (! hasPending)
            return; // cleared by a load on the message thread meanwhile
        taken.swapWith(pending);
        pending.reset();
        hasPending = false;
    }

    if (apply)
        apply(taken.getData(), static_cast<int>(taken.getSize()));
}

// ---- StateSaveOnMessageThread ----------------------------------------------

StateSaveOnMessageThread::~StateSaveOnMessageThread() { cancelPendingUpdate(); }

bool StateSaveOnMessageThread::requestState(juce::MemoryBlock& out)
{
    if (isOnMessageThreadOrHasNone())
        return false;

    stateRequested = true;

    bool cached = false;
    bool recentTimeout = false;
    const auto now = nowMillis();
    {
        const juce::ScopedLock sl(lock);
        cached = hasCache;
        recentTimeout = lastTimeout != 0 && now - lastTimeout < kRecentTimeoutMillis;
    }

    if (! cached || ! recentTimeout)
    {
        auto request = std::make_shared<Request>();
        {
            const juce::ScopedLock sl(lock);
            requests.push_back(request);
        }
        triggerAsyncUpdate();

        if (request->done.wait(cached ? kWaitWithCacheMillis : kWaitWithoutCacheMillis))
        {
            out = request->data;
            return true;
        }

        const juce::ScopedLock sl(lock);
        lastTimeout = now == 0 ? 1 : now;
    }

    const juce::ScopedLock sl(lock);
    if (! hasCache)
        return false;
    out = cache;
    return true;
}

void StateSaveOnMessageThread::storeState(const juce::MemoryBlock& state)
{
    if (! isOnMessageThreadOrHasNone())
        return;

    const juce::ScopedLock sl(lock);
    cache = state;
    hasCache = true;
    cacheTime = nowMillis();
}

bool StateSaveOnMessageThread::getCacheAge(juce::uint32& ageMillis) const
{
    const juce::ScopedLock sl(lock);
    if (! hasCache)
        return false;
    ageMillis = nowMillis() - cacheTime;
    return true;
}

void StateSaveOnMessageThread::renewCacheWhenDue(juce::uint32 maxAgeMillis)
{
    if (! produce || ! isOnMessageThreadOrHasNone() || ! (aaxHosted.load() || stateRequested.load()))
        return;

    juce::uint32 age = 0;
    if (getCacheAge(age) && age < maxAgeMillis)
        return;

    juce::MemoryBlock state;
    produce(state);
    storeState(state);
}

void StateSaveOnMessageThread::handleAsyncUpdate()
{
    std::vector<std::shared_ptr<Request>> taken;
    {
        const juce::ScopedLock sl(lock);
        taken.swap(requests);
    }

    if (taken.empty() || ! produce)
        return;

    juce::MemoryBlock state;
    produce(state);
    storeState(state);

    for (auto& request : taken)
    {
        request->data = state;
        request->done.signal();
    }
}

// ---- ParameterChangesOnMessageThread ----------------------------------------

ParameterChangesOnMessageThread::ParameterChangesOnMessageThread()
{
    for (auto& flag : changed)
        flag.store(0);
    startTimer(20);
}

ParameterChangesOnMessageThread::~ParameterChangesOnMessageThread() { stopTimer(); }

void ParameterChangesOnMessageThread::markChanged(int index) noexcept
{
    if (index < 0 || index >= kNumFlags)
        return;
    changed[static_cast<size_t>(index)].store(1, std::memory_order_release);
    armed.store(true, std::memory_order_release);
}

void ParameterChangesOnMessageThread::timerCallback()
{
    if (! armed.load(std::memory_order_acquire))
        return;
    if (isBusy && isBusy())
        return;

    armed.store(false, std::memory_order_release);
    for (int i = 0; i < kNumFlags; ++i)
        if (changed[static_cast<size_t>(i)].exchange(0, std::memory_order_acq_rel) != 0 && onChange)
            onChange(i);
}

// ---- applyParametersXml ----------------------------------------------------

void applyParametersXml(const void* data, int size, juce::AudioProcessorValueTreeState& parameters)
{
    const auto xml = parseParametersTree(data, size);
    if (xml == nullptr)
        return;

    for (auto* child : xml->getChildIterator())
    {
        if (! child->hasAttribute("id") || ! child->hasAttribute("value"))
            continue;

        const auto id = child->getStringAttribute("id");
        auto* parameter = parameters.getParameter(id);
        auto* current = parameters.getRawParameterValue(id);
        if (parameter == nullptr || current == nullptr)
            continue;

        const auto value = static_cast<float>(child->getDoubleAttribute("value"));
        if (std::abs(current->load() - value) > 1.0e-6f)
        {
            const auto& range = parameters.getParameterRange(id);
            const auto normalised = range.convertTo0to1(range.snapToLegalValue(value));
            parameter->setValue(normalised);
            parameter->sendValueChangedMessageToListeners(normalised);
        }
    }
}
