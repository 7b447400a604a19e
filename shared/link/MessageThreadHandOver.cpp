#include "MessageThreadHandOver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace
{
bool isOnMessageThreadOrHasNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

std::unique_ptr<juce::XmlElement> parseParametersTree(const void* data, int size)
{
    auto xml = parseSavedXml(data, size);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase("Parameters"))
        return {};
    return xml;
}

juce::uint32 nowMillis() { return juce::Time::getMillisecondCounter(); }

// One delivery at a time: it takes whatever is queued when it runs.
void queueDelivery(std::atomic<bool>& queued, MessageThreadEntry& entry, std::function<void()> deliver)
{
    if (! queued.exchange(true) && ! entry.post(std::move(deliver)))
        queued = false;
}

// How deep the elements of an XML text nest, counted no lower than JUCE's
// parser goes (which descends once per level, on the caller's stack), and
// given up once past `limit`.
int elementNesting(const char* text, int length, int limit)
{
    int depth = 0;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;

        const char next = text[i + 1];
        if (next == '/')
        {
            --depth;
            continue;
        }
        if (next == '?' || next == '!')
            continue;

        // An opening tag: it ends at the first '>' outside quotes.
        int end = i + 1;
        for (char quote = 0; end < length; ++end)
        {
            const char c = text[end];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }

        if (text[end - 1] != '/' && ++depth > limit)
            return depth;
        i = end;
    }
    return 0;
}

// A saved state as a value tree can hold it: no text between elements, which
// a tree has no place for, and each attribute once (the first, as JUCE's
// readers take it), or a save would write back the one that came last.
void tidySavedElement(juce::XmlElement& element)
{
    element.deleteAllTextElements();

    // A read by index walks the attribute list from its start: the names are
    // read once, in order, and counted in a map, as a saved element holds
    // hundreds of attributes and every load of a state comes through here.
    std::vector<juce::String> names;
    std::map<juce::String, int> times;
    for (int i = 0, count = element.getNumAttributes(); i < count; ++i)
        ++times[names.emplace_back(element.getAttributeName(i))];

    // A repeated name keeps its first value and moves to the end, in the
    // order the names first came.
    for (const auto& name : names)
    {
        auto& count = times[name];
        if (count < 2)
            continue;
        count = 0; // done: its later copies are gone
        const auto first = element.getStringAttribute(name);
        while (element.hasAttribute(name))
            element.removeAttribute(name);
        element.setAttribute(name, first);
    }

    for (auto* child : element.getChildIterator())
        tidySavedElement(*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> parseSavedXml(const void* data, int size)
{
    // JUCE's binary form: "VC2!", the text's length, the text, a zero byte.
    constexpr juce::uint32 kBinaryXmlMagic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt(data) != kBinaryXmlMagic)
        return {};

    const auto declaredLength = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    const auto textLength = std::min(size - 8, declaredLength);
    const auto* text = static_cast<const char*>(data) + 8;
    if (textLength <= 0 || ! juce::CharPointer_UTF8::isValidString(text, textLength))
        return {};

    // A saved state nests three deep; thousands of levels would overflow a
    // host thread's stack inside JUCE's parser.
    constexpr int kMaxNesting = 64;
    if (elementNesting(text, textLength, kMaxNesting) > kMaxNesting)
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary(data, size);
    if (xml != nullptr)
        tidySavedElement(*xml);
    return xml;
}

juce::ValueTree parseSavedParametersTree(const void* data, int size)
{
    static const juce::Identifier kParametersType { "Parameters" };

    const auto xml = parseParametersTree(data, size);
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid() || tree.hasType(kParametersType))
        return tree;

    juce::ValueTree typed { kParametersType };
    typed.copyPropertiesAndChildrenFrom(tree, nullptr);
    return typed;
}

// ---- StateLoadOnMessageThread ----------------------------------------------

StateLoadOnMessageThread::StateLoadOnMessageThread(std::shared_ptr<MessageThreadEntry> entryToUse)
    : entry(std::move(entryToUse))
{
}

StateLoadOnMessageThread::~StateLoadOnMessageThread() { entry->close(); }

bool StateLoadOnMessageThread::post(const void* data, int size)
{
    if (isOnMessageThreadOrHasNone())
    {
        const juce::ScopedLock sl(lock);
        pending.reset();
        hasPending = false;
        ++posts;
        return false;
    }

    if (parseParametersTree(data, size) == nullptr)
        return true;

    {
        const juce::ScopedLock sl(lock);
        pending.replaceAll(data, static_cast<size_t>(size));
        hasPending = true;
        ++posts;
    }

    // One delivery applies whatever is queued by then.
    queueDelivery(deliveryQueued, *entry, [this] { deliver(); });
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

void StateLoadOnMessageThread::deliver()
{
    deliveryQueued = false;

    // The state stays pending until it is applied: a save meanwhile gets it
    // as it came rather than what the model holds halfway through.
    juce::MemoryBlock taken;
    std::uint64_t takenPost = 0;
    {
        const juce::ScopedLock sl(lock);
        if (! hasPending)
            return; // cleared by a load on the message thread meanwhile
        taken = pending;
        takenPost = posts;
    }

    if (apply)
        apply(taken.getData(), static_cast<int>(taken.getSize()));

    const juce::ScopedLock sl(lock);
    if (posts == takenPost) // else a later state waits for its own delivery
    {
        pending.reset();
        hasPending = false;
    }
}

// ---- StateSaveOnMessageThread ----------------------------------------------

StateSaveOnMessageThread::StateSaveOnMessageThread(std::shared_ptr<MessageThreadEntry> entryToUse)
    : entry(std::move(entryToUse))
{
}

StateSaveOnMessageThread::~StateSaveOnMessageThread() { entry->close(); }

bool StateSaveOnMessageThread::requestState(juce::MemoryBlock& out)
{
    if (isOnMessageThreadOrHasNone())
        return false;

    stateRequested = true;

    bool cached = false;
    bool current = false;
    bool recentTimeout = false;
    const auto now = nowMillis();
    {
        const juce::ScopedLock sl(lock);
        cached = hasCache;
        current = isCacheCurrent();
        recentTimeout = lastTimeout != 0 && now - lastTimeout < kRecentTimeoutMillis;
    }

    if (! current || ! recentTimeout)
    {
        auto request = std::make_shared<Request>();
        {
            const juce::ScopedLock sl(lock);
            requests.push_back(request);
        }
        queueDelivery(deliveryQueued, *entry, [this] { deliver(); });

        if (request->done.wait(cached ? kWaitWithCacheMillis : kWaitWithoutCacheMillis))
        {
            out = request->data;
            return true;
        }

        const juce::ScopedLock sl(lock);
        lastTimeout = now == 0 ? 1 : now;
    }

    // A cache from before a change would lose it: the caller builds the state.
    const juce::ScopedLock sl(lock);
    if (! isCacheCurrent())
        return false;
    out = cache;
    return true;
}

void StateSaveOnMessageThread::storeState(const juce::MemoryBlock& state) { storeState(state, 0); }

void StateSaveOnMessageThread::storeState(const juce::MemoryBlock& state, std::uint64_t revisionBefore)
{
    if (state.isEmpty() || ! isOnMessageThreadOrHasNone())
        return;

    const juce::ScopedLock sl(lock);
    cache = state;
    hasCache = true;
    cacheTime = nowMillis();
    cacheRevision = revisionBefore;
}

void StateSaveOnMessageThread::produceAndStore(juce::MemoryBlock& state)
{
    const auto revisionBefore = stateRevision();
    produce(state);
    storeState(state, revisionBefore);
}

bool StateSaveOnMessageThread::getNewestState(juce::MemoryBlock& out) const
{
    const juce::ScopedLock sl(lock);
    if (! hasCache)
        return false;
    out = cache;
    return true;
}

bool StateSaveOnMessageThread::getCacheAge(juce::uint32& ageMillis) const
{
    const juce::ScopedLock sl(lock);
    if (! hasCache)
        return false;
    ageMillis = nowMillis() - cacheTime;
    return true;
}

void StateSaveOnMessageThread::renewCacheWhenDue(juce::uint32 maxAgeMillis, juce::uint32 backstopMillis)
{
    if (! produce || ! isOnMessageThreadOrHasNone() || ! (aaxHosted.load() || stateRequested.load()))
        return;

    {
        const juce::ScopedLock sl(lock);
        if (hasCache)
        {
            const auto age = nowMillis() - cacheTime;
            if (age < maxAgeMillis || (cacheRevision == stateRevision() && age < backstopMillis))
                return;
        }
    }

    juce::MemoryBlock state;
    produceAndStore(state);
}

void StateSaveOnMessageThread::deliver()
{
    deliveryQueued = false;

    std::vector<std::shared_ptr<Request>> taken;
    {
        const juce::ScopedLock sl(lock);
        taken.swap(requests);
    }

    if (taken.empty() || ! produce)
        return;

    juce::MemoryBlock state;
    produceAndStore(state);

    // Nothing usable was produced: the waiting host threads time out and
    // fall back to the cache or to building the state themselves.
    if (state.isEmpty())
        return;

    for (auto& request : taken)
    {
        request->data = state;
        request->done.signal();
    }
}

// ---- ParameterChangesOnMessageThread ----------------------------------------

ParameterChangesOnMessageThread::ParameterChangesOnMessageThread(std::shared_ptr<MessageThreadEntry> entryToUse)
    : MessageThreadTimer(entryToUse), entry(std::move(entryToUse))
{
    for (auto& flag : changed)
        flag.store(0);
    startTimer(20);
}

ParameterChangesOnMessageThread::~ParameterChangesOnMessageThread()
{
    entry->close();
    stopTimer();
}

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

// ---- saveForHost ---------------------------------------------------------------

void saveForHost(juce::MemoryBlock& out, const StateLoadOnMessageThread& loader, StateSaveOnMessageThread& saver,
                 MessageThreadEntry& entry, const std::function<void(juce::MemoryBlock&)>& build)
{
    // A state delivered but not applied yet goes back exactly as it came.
    if (loader.getPendingState(out) || saver.requestState(out))
        return;

    // The state is built inside the processor's entry, so that nothing on
    // the message thread writes what it reads meanwhile; the message thread's
    // own work is waited for, long enough for any of it. One parked in a call
    // into the host may be waiting for this very thread, holding locks the
    // build needs: the newest state it made is served then, if there is one.
    constexpr int kParkedMillis = 100;
    constexpr int kBusyLimitMillis = 10000;
    juce::uint32 cacheAge = 0;
    const bool hasNewest = saver.getCacheAge(cacheAge);
    const auto revisionBefore = saver.stateRevision();
    juce::MemoryBlock built;
    const auto entered = entry.enterUnlessParked(
        [&] {
            try
            {
                build(built);
            }
            catch (...)
            {
                // On the host's thread: no state is served from a build that
                // failed, and the host is not taken down by it.
                built.reset();
            }
        },
        hasNewest ? kParkedMillis : -1, kBusyLimitMillis);

    if (entered != MessageThreadEntry::Entry::inside)
    {
        // Parked, going, or never out of its own work: never a build beside
        // writes that may still run.
        saver.getNewestState(out);
        return;
    }

    if (built.isEmpty())
        return; // no state could be made at all (there is no cache either)

    out = built;
    saver.storeState(out, revisionBefore);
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

        const auto value = usableParameterValue(*parameter, child->getDoubleAttribute("value"));
        if (std::abs(current->load() - value) > 1.0e-6f)
        {
            const auto& range = parameters.getParameterRange(id);
            const auto normalised = range.convertTo0to1(range.snapToLegalValue(value));
            parameter->setValue(normalised);
            parameter->sendValueChangedMessageToListeners(normalised);
        }
    }
}

float usableParameterValue(const juce::RangedAudioParameter& parameter, double value) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    if (! std::isfinite(value))
        return parameter.convertFrom0to1(parameter.getDefaultValue());
    return static_cast<float>(std::clamp(value, static_cast<double>(range.start), static_cast<double>(range.end)));
}

void sanitiseParameterValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier kParameterType { "PARAM" }, kIdKey { "id" }, kValueKey { "value" };

    for (auto child : tree)
    {
        if (! child.hasType(kParameterType))
            continue;

        const auto* parameter = parameters.getParameter(child[kIdKey].toString());
        const auto* value = child.getPropertyPointer(kValueKey);
        if (parameter == nullptr || value == nullptr)
            continue;

        const double given = *value;
        const auto usable = usableParameterValue(*parameter, given);
        if (! value->isDouble() || given != static_cast<double>(usable))
            child.setProperty(kValueKey, usable, nullptr);
    }
}
