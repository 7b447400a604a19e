#include "FuzzSupport.h"

#include "shared/link/SharedBlockUser.h"
#include "support/JuceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// JUCE's assertions in every module of the fuzz executable end here (see
// support/JuceAssertionReport.h): each is a finding, but for one kind. JUCE's
// XML parser takes element and attribute names that its own name check calls
// invalid (for the parser a name may start with a digit, '-' or '.'), and the
// constructors of XmlElement and of its attributes assert on them, when the
// text is read and again when a tree that kept such a name is written. That
// only reports the hostile text: in a Release build the name is kept as it
// came, and a load finds no element or attribute it knows by that name.
extern "C" __attribute__((visibility("default"))) void corvaneJuceAssertionFailed(const char* file, int line)
{
    static constexpr int kNameChecks[] { 66, 72, 79, 85, 91, 97, 103 };
    const bool isNameCheck = std::strstr(file, "/juce_XmlElement.cpp") != nullptr
        && std::find(std::begin(kNameChecks), std::end(kNameChecks), line) != std::end(kNameChecks);
    if (! isNameCheck)
        std::abort();
}

void fuzzFinding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

namespace
{
juce::ScopedJuceInitialiser_GUI* juceRunning = nullptr;
juce::File settingsFolder;

// One user of the module's block for the whole run, as a host keeps other
// instances: without it every input's instances would give the block up
// and the next input map a fresh one.
SharedBlockUser* blockKeeper = nullptr;

void shutDown()
{
    delete blockKeeper;
    blockKeeper = nullptr;
    delete juceRunning;
    juceRunning = nullptr;
    settingsFolder.deleteRecursively();
}
} // namespace

void initialiseFuzzing()
{
    settingsFolder = juce::File::createTempFile("corvane-fuzz");
    settingsFolder.createDirectory();
    setenv("XDG_CONFIG_HOME", settingsFolder.getFullPathName().toRawUTF8(), 1);
    juceRunning = new juce::ScopedJuceInitialiser_GUI();
    blockKeeper = new SharedBlockUser(getLinkContext());
}

void finishInitialisingFuzzing(const juce::MemoryBlock& validState)
{
    if (const char* path = std::getenv("CORVANE_FUZZ_SEED_FILE"))
    {
        auto seed = validState;
        seed.append("\x01", 1); // the last byte chooses the raw mode
        juce::File(path).replaceWithData(seed.getData(), seed.getSize());
    }

    // JUCE shuts down before the leak counters of its singletons, which the
    // target's first instances created, are checked at exit.
    drainMessages();
    std::atexit(shutDown);
}

void drainMessages() { pumpMessages(1); }

namespace
{
const char* const kHostileTexts[] { "nan",
                                    "-nan",
                                    "inf",
                                    "-inf",
                                    "1e309",
                                    "-1e309",
                                    "1e30",
                                    "-1",
                                    "0",
                                    "-0",
                                    "2147483648",
                                    "4294967297",
                                    "9223372036854775808",
                                    "-9223372036854775809",
                                    "18446744073709551615",
                                    "0.5",
                                    "1e-6",
                                    "",
                                    " ",
                                    "#",
                                    "780067863487274898#",
                                    "\xc3\x28",
                                    "true",
                                    "65",
                                    "128",
                                    "129",
                                    "-2147483648" };

juce::XmlElement* elementAt(juce::XmlElement& root, std::size_t index)
{
    if (index == 0)
        return &root;
    std::size_t n = 1;
    juce::XmlElement* found = nullptr;
    std::function<void(juce::XmlElement&)> walk = [&](juce::XmlElement& element) {
        for (auto* child : element.getChildIterator())
        {
            if (found != nullptr)
                return;
            if (n++ == index)
                found = child;
            else
                walk(*child);
        }
    };
    walk(root);
    return found;
}

std::size_t countElements(const juce::XmlElement& element)
{
    std::size_t n = 1;
    for (auto* child : element.getChildIterator())
        n += countElements(*child);
    return n;
}

// Any characters: each byte of the input read as a code point (bytes that
// are not UTF-8 reach the loader through the raw mode instead).
juce::String anyText(FuzzedDataProvider& input)
{
    juce::String text;
    for (const char c : input.ConsumeRandomLengthString(64))
        if (c != 0)
            text += static_cast<juce::juce_wchar>(static_cast<unsigned char>(c));
    return text;
}

void editTree(juce::XmlElement& root, FuzzedDataProvider& input)
{
    const int edits = input.ConsumeIntegralInRange(1, 12);
    for (int e = 0; e < edits && input.remaining_bytes() > 0; ++e)
    {
        auto* element = elementAt(root, input.ConsumeIntegralInRange<std::size_t>(0, countElements(root) - 1));
        if (element == nullptr)
            continue;

        const int attributes = element->getNumAttributes();
        const auto name = attributes > 0 ? element->getAttributeName(input.ConsumeIntegralInRange(0, attributes - 1))
                                         : juce::String("value");
        switch (input.ConsumeIntegralInRange(0, 5))
        {
        case 0:
            element->setAttribute(
                name,
                juce::String::fromUTF8(
                    kHostileTexts[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kHostileTexts) - 1)]));
            break;
        case 1: element->setAttribute(name, juce::String(input.ConsumeFloatingPoint<double>())); break;
        case 2: element->setAttribute(name, anyText(input)); break;
        case 3: element->removeAttribute(name); break;
        case 4:
            if (auto* parent = element == &root ? nullptr : root.findParentElementOf(element))
                parent->removeChildElement(element, true);
            break;
        default:
            if (auto* parent = element == &root ? nullptr : root.findParentElementOf(element))
                parent->addChildElement(new juce::XmlElement(*element));
            break;
        }
    }
}
} // namespace

juce::MemoryBlock stateFromInput(const juce::MemoryBlock& valid, FuzzedDataProvider& input)
{
    juce::MemoryBlock state;
    if (input.ConsumeBool())
    {
        const auto bytes = input.ConsumeRemainingBytes<std::uint8_t>();
        state.append(bytes.data(), bytes.size());
        return state;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary(valid.getData(), static_cast<int>(valid.getSize()));
    if (xml == nullptr)
        fuzzFinding("the valid state does not parse");
    editTree(*xml, input);
    juce::AudioProcessor::copyXmlToBinary(*xml, state);
    return state;
}

void requireWholeState(const juce::MemoryBlock& state, const char* what)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr || xml->getTagName() != "Parameters")
        fuzzFinding(what);
}

juce::MemoryBlock saveOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}

namespace
{
void load(juce::AudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

void renderBlocks(juce::AudioProcessor& processor, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                if (! std::isfinite(buffer.getSample(c, s)))
                    fuzzFinding("a sample that is not a number");
    }
}
} // namespace

void checkStateLoad(const std::function<std::unique_ptr<juce::AudioProcessor>()>& makeInstance,
                    const std::function<void(juce::AudioProcessor&)>& afterLoad, const juce::MemoryBlock& validState,
                    FuzzedDataProvider& input)
{
    const auto state = stateFromInput(validState, input);

    juce::MemoryBlock first;
    {
        auto instance = makeInstance();
        load(*instance, state);
        afterLoad(*instance);
        renderBlocks(*instance, 2);
        first = saveOf(*instance);
    }
    requireWholeState(first, "the save after a load is not a whole state");

    juce::MemoryBlock second;
    {
        auto instance = makeInstance();
        load(*instance, first);
        afterLoad(*instance);
        second = saveOf(*instance);
    }
    if (second != first)
    {
        for (const auto* save : { &first, &second })
            if (const auto xml =
                    juce::AudioProcessor::getXmlFromBinary(save->getData(), static_cast<int>(save->getSize())))
                std::fprintf(stderr, "%s\n", xml->toString(juce::XmlElement::TextFormat().singleLine()).toRawUTF8());
        fuzzFinding("save, load, save is not stable");
    }

    drainMessages();
}
