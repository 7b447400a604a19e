#include "ProcessorTestSupport.h"

#include "shared/link/MessageThreadHold.h"
#include "support/SavedSequencerState.h"

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace
{
using Parameters = ProcessorTest;

std::array<std::size_t, 3> laneSizes(const CorvaneMainProcessor& p)
{
    return { p.getModel().fields().rowLane.size(), p.getModel().fields().gateLane.size(),
             p.getModel().fields().volumeLane.size() };
}

std::array<float, 3> countParameters(CorvaneMainProcessor& p)
{
    return { ProcessorTest::parameterValue(p, "numSteps"), ProcessorTest::parameterValue(p, "numGateSteps"),
             ProcessorTest::parameterValue(p, "numVolumeSteps") };
}

juce::RangedAudioParameter* rangedParameter(CorvaneMainProcessor& p, const juce::String& id)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

// A new sequencer's saved state with its row seed set to `seed`; empty
// when it cannot be read.
juce::MemoryBlock stateWithRowSeed(double seed)
{
    CorvaneMainProcessor saved;
    const auto state = ProcessorTest::saveState(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    juce::MemoryBlock edited;
    if (xml == nullptr)
        return edited;
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "rowSeed")
            param->setAttribute("value", seed);
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);
    return edited;
}

TEST_F(Parameters, LinkedCountsMoveTogetherAndTellTheHost)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    HostNotices notices;
    p->addListener(&notices);

    setParameter(*p, "numSteps", 8.0f);
    EXPECT_EQ(laneSizes(*p), (std::array<std::size_t, 3> { 8, 8, 8 }));
    EXPECT_EQ(countParameters(*p), (std::array<float, 3> { 8.0f, 8.0f, 8.0f }));
    EXPECT_TRUE(notices.changedParameters.contains(ParameterIndex::numGateSteps));
    EXPECT_TRUE(notices.changedParameters.contains(ParameterIndex::numVolumeSteps));
    EXPECT_EQ(internals(*p).lastEditedLane(), 3);

    setParameter(*p, "linkNumSteps", 0.0f);
    setParameter(*p, "numSteps", 12.0f);
    EXPECT_EQ(laneSizes(*p), (std::array<std::size_t, 3> { 12, 8, 8 }));

    // Turning the link on gives every lane the length of the lane edited last,
    // and the count parameters say so too.
    setParameter(*p, "numVolumeSteps", 9.0f);
    setParameter(*p, "numGateSteps", 5.0f);
    setParameter(*p, "linkNumSteps", 1.0f);
    EXPECT_EQ(laneSizes(*p), (std::array<std::size_t, 3> { 5, 5, 5 }));
    EXPECT_EQ(countParameters(*p), (std::array<float, 3> { 5.0f, 5.0f, 5.0f }));

    const auto state = saveState(*p);
    p->removeListener(&notices);
    p.reset();

    auto reopened = makePlayingProcessor(playHead);
    reopened->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(laneSizes(*reopened), (std::array<std::size_t, 3> { 5, 5, 5 }));
}

TEST_F(Parameters, RangesAndFadesKeepTheirRules)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& m = internals(*p).model();

    setParameter(*p, "gateRangeMax", 0.5f);
    setParameter(*p, "gateRangeMin", 0.8f);
    EXPECT_FLOAT_EQ(m.fields().gateRangeMin, 0.5f);
    setParameter(*p, "gateRangeMax", 0.3f);
    EXPECT_FLOAT_EQ(m.fields().gateRangeMax, 0.5f);

    setParameter(*p, "volumeRangeMin", 0.4f);
    setParameter(*p, "volumeRangeMax", 0.2f);
    EXPECT_FLOAT_EQ(m.fields().volumeRangeMax, 0.4f);

    setParameter(*p, "stepFadeOut", 0.6f);
    setParameter(*p, "stepFadeIn", 0.7f);
    EXPECT_FLOAT_EQ(m.fields().fadeInNorm, 0.7f);
    EXPECT_NEAR(m.fields().fadeOutNorm, 0.3f, 1.0e-6f);
    setParameter(*p, "stepFadeIn", 0.2f);
    EXPECT_FLOAT_EQ(m.fields().fadeOutNorm, 0.6f);

    setParameter(*p, "gridResolution", 5.0f);
    setParameter(*p, "gridModifier", 1.0f);
    EXPECT_DOUBLE_EQ(m.getStepLengthBeats(), 2.6666666666666665);
}

TEST_F(Parameters, HostileValuesAreBroughtIntoRange)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::tuple<float, std::size_t> counts[] {
        { nan, 16 }, { 1.0e9f, 32 }, { -5.0f, 1 }, { 0.0f, 1 }, { std::numeric_limits<float>::infinity(), 16 }
    };
    for (const auto& [value, expected] : counts)
    {
        SCOPED_TRACE(value);
        internals(*p).applyParameterChange("numGateSteps", value);
        EXPECT_EQ(laneSizes(*p), (std::array<std::size_t, 3> { expected, expected, expected }));
    }

    internals(*p).applyParameterChange("gateRangeMin", nan);
    internals(*p).applyParameterChange("stepFadeIn", nan);
    internals(*p).applyParameterChange("gridResolution", 1.0e10f);
    internals(*p).applyParameterChange("gridModifier", -3.0f);
    EXPECT_EQ(internals(*p).model().fields().gateRangeMin.load(), 0.0f);
    EXPECT_EQ(internals(*p).model().fields().fadeInNorm.load(), 0.0f);
    EXPECT_EQ(internals(*p).model().fields().gridResolution.load(), 11);
    EXPECT_EQ(internals(*p).model().fields().gridModifier.load(), 0);
    EXPECT_EQ(render(*p), 0.0f);
}

TEST_F(Parameters, ChangesFromAnotherThreadArriveWithinOneDelivery)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);

    std::thread automation([&] {
        setParameter(*p, "stepFadeIn", 0.4f);
        setParameter(*p, "numSteps", 6.0f);
        setParameter(*p, "autoRandomizeVolume", 1.0f);
    });
    automation.join();

    // Fades take effect at once; counts and switches on the message thread.
    EXPECT_FLOAT_EQ(internals(*p).model().fields().fadeInNorm, 0.4f);
    EXPECT_EQ(internals(*p).model().fields().rowLane.size(), 16u);
    EXPECT_FALSE(internals(*p).model().fields().autoRandomizeVolume);

    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return internals(*p).model().fields().rowLane.size() == 6
                && internals(*p).model().fields().autoRandomizeVolume;
        },
        1000));
    std::printf("[ figures ] off-thread count change applied after %u ms\n",
                juce::Time::getMillisecondCounter() - start);
    EXPECT_EQ(laneSizes(*p), (std::array<std::size_t, 3> { 6, 6, 6 }));
}

TEST_F(Parameters, TurningAutoRowsOffFreezesTheRowsTheGatesPlay)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& slot = slotOf(*p);
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(assignGate(context, addGate("Track " + juce::String(row), 61 + row), 0, row));
    internals(*p).rebuildRowList();

    setParameter(*p, "autoRandomize", 1.0f);
    playHead.ppq = 9.0; // cycle 2
    render(*p);
    ASSERT_EQ(linkLoad(slot.perCycleRows), 1);

    std::array<int, kMaxSteps> shown {};
    int nonSilent = 0;
    for (int i = 0; i < kMaxSteps; ++i)
        nonSilent += (shown[static_cast<std::size_t>(i)] = p->getDisplayedStepRow(i)) != 0 ? 1 : 0;
    ASSERT_GT(nonSilent, 0);

    setParameter(*p, "autoRandomize", 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(internals(*p).model().fields().rowLane[static_cast<std::size_t>(i)].activeRow.load(),
                  shown[static_cast<std::size_t>(i)])
            << i;
        EXPECT_EQ(linkLoad(slot.stepValues.rowValue[i]), shown[static_cast<std::size_t>(i)]) << i;
    }
}

TEST_F(Parameters, AnAaxInstanceKeepsItsCachedStateFreshByItself)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_AAX);
    auto aax = std::make_unique<CorvaneMainProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto vst3 = std::make_unique<CorvaneMainProcessor>();

    EXPECT_FALSE(internals(*aax).hasCachedState());
    EXPECT_TRUE(pumpUntil([&] { return internals(*aax).hasCachedState(); }, 1000));
    EXPECT_FALSE(internals(*vst3).hasCachedState());
}

TEST_F(Parameters, SeedsOfZeroTakeTheModelsSeeds)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    const auto seed = internals(*p).model().fields().gateSeed.load();
    EXPECT_EQ(static_cast<std::uint32_t>(parameterValue(*p, "gateSeed")), seed);

    setParameter(*p, "gateSeed", 1234.0f);
    internals(*p).applyAllParametersToModel();
    EXPECT_EQ(internals(*p).model().fields().gateSeed.load(), 1234u);
}

// A new instance made and prepared on a host thread, whose row seed a state
// or the host sets there before the message thread has run: once it has, the
// seed is still the one set (the model plays a state's), and the host heard
// no value on the message thread (an edit, to a VST3 host).
TEST_F(Parameters, ANewInstancesSeedsNeverReplaceOnesSetBeforeTheMessageThreadRan)
{
    struct MessageThreadValues : juce::AudioProcessorListener
    {
        std::atomic<int> count { 0 };
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++count;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    const auto stateWithSeed = stateWithRowSeed(8717.0);
    ASSERT_GT(stateWithSeed.getSize(), 0u);

    const struct
    {
        const char* who;
        std::function<void(CorvaneMainProcessor&)> setSeed;
        std::uint32_t seed;
        bool modelPlaysIt;
    } setters[] {
        { "a state",
          [&](CorvaneMainProcessor& p) {
              p.setStateInformation(stateWithSeed.getData(), static_cast<int>(stateWithSeed.getSize()));
          },
          8717, true },
        { "the host",
          [](CorvaneMainProcessor& p) {
              auto* seed = p.getParameters()[ParameterIndex::rowSeed];
              seed->setValueNotifyingHost(1234.0f / 2147483647.0f);
          },
          1234, false },
    };

    for (const auto& setter : setters)
    {
        SCOPED_TRACE(setter.who);
        std::unique_ptr<CorvaneMainProcessor> p;
        MessageThreadValues heard;
        std::atomic<bool> done { false };
        std::thread host([&] {
            p = std::make_unique<CorvaneMainProcessor>();
            p->addListener(&heard);
            {
                // The message thread runs nothing of what follows meanwhile.
                MessageThreadHold held { MessageThreadHold::Engage::now };
                p->prepareToPlay(kSampleRate, kBlockSize);
                setter.setSeed(*p);
            }
            done = true;
        });
        pumpUntil([&] { return done.load(); }, 10000);
        host.join();
        pumpMessages(300);

        EXPECT_EQ(static_cast<std::uint32_t>(std::lround(parameterValue(*p, "rowSeed"))), setter.seed);
        if (setter.modelPlaysIt)
            EXPECT_EQ(internals(*p).model().fields().rowSeed.load(), setter.seed);
        EXPECT_EQ(heard.count.load(), 0);
        p->removeListener(&heard);
    }
}

// A first preparation on a host thread takes the seeds its parameters hold
// at that call, though the message thread carries the values into the model
// after it: a value a host sends to a seed parameter meanwhile (one it kept
// from an older state) is no seed the model takes, as none is after the
// first preparation.
TEST_F(Parameters, AFirstPreparationOnAHostThreadTakesTheSeedsOfItsOwnMoment)
{
    const auto state = stateWithRowSeed(8717.0);
    ASSERT_GT(state.getSize(), 0u);
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_TRUE(internals(*p).stateLoaded());

    std::atomic<bool> done { false };
    std::thread host([&] {
        // The message thread runs nothing of what follows meanwhile.
        const MessageThreadHold held { MessageThreadHold::Engage::now };
        p->prepareToPlay(kSampleRate, kBlockSize);
        juce::AudioBuffer<float> buffer(2, kBlockSize);
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi); // the loaded values the host has not heard are told
        p->getParameters()[ParameterIndex::rowSeed]->setValueNotifyingHost(7083.0f / 2147483647.0f);
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 10000);
    host.join();
    ASSERT_TRUE(pumpUntil([&] { return internals(*p).isListening(); }, 5000)) << "the message thread prepares it";

    EXPECT_EQ(internals(*p).model().fields().rowSeed.load(), 8717u);
}
// Values a host sends back between its state call (on a host thread) and
// the message thread's load, other than the state's: the load sets the
// state's values without an edit. A save made before any process call holds
// them; the next process call sets the parameters and tells the host of them
// there, where JUCE's wrapper passes them on as the plug-in's own changes.
TEST_F(Parameters, ValuesAHostSendsBackAfterTheStateCallReturnToTheStatesWithTheNextProcessCall)
{
    struct Heard : juce::AudioProcessorListener
    {
        std::map<int, float> offTheMessageThread;
        int onTheMessageThread = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++onTheMessageThread;
            else
                offTheMessageThread[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    const std::map<juce::String, float> stateValues { { "gridResolution", 5.0f }, { "rowSeed", 8717.0f } };
    const std::map<juce::String, float> hostValues { { "gridResolution", 9.0f }, { "rowSeed", 7083.0f } };

    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    for (const auto& [id, value] : stateValues)
        setParameter(*p, id.toRawUTF8(), value);
    internals(*p).applyAllParametersToModel(); // the seed goes into the model, which a save writes
    const auto state = saveState(*p);

    auto reopened = makePlayingProcessor(playHead);
    Heard heard;
    reopened->addListener(&heard);
    std::thread host([&] {
        reopened->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        for (const auto& [id, value] : hostValues)
            if (auto* parameter = rangedParameter(*reopened, id))
                parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    });
    host.join();
    heard.offTheMessageThread.clear();
    pumpUntil([&] { return internals(*reopened).stateLoaded(); }, 3000);
    pumpMessages(50);

    const auto saved = savedParameters(saveState(*reopened));
    for (const auto& [id, value] : stateValues)
        EXPECT_EQ(saved.at(id), value) << id << " in a save before any process call";

    std::thread audio([&] { render(*reopened); });
    audio.join();
    pumpMessages(50);
    for (const auto& [id, value] : stateValues)
    {
        EXPECT_EQ(parameterValue(*reopened, id.toRawUTF8()), value) << id;
        auto* parameter = rangedParameter(*reopened, id);
        ASSERT_NE(parameter, nullptr);
        ASSERT_TRUE(heard.offTheMessageThread.count(parameter->getParameterIndex()) != 0) << id << " told";
        EXPECT_EQ(heard.offTheMessageThread.at(parameter->getParameterIndex()), parameter->getValue()) << id;
    }
    EXPECT_EQ(heard.onTheMessageThread, 0) << "no edit";
    EXPECT_EQ(internals(*reopened).model().fields().rowSeed.load(), 8717u);
    EXPECT_EQ(internals(*reopened).model().fields().gridResolution.load(), 5);
    reopened->removeListener(&heard);
}
// Two loads from a host thread before any process call: the first one's
// value, still waiting for the host (a host sent its own back), gives way to
// the second's, also where the second's value is the one the parameter
// already holds. A save before the next process call, and that call itself,
// give the second state's value.
TEST_F(Parameters, ALoadsValuesWinOverValuesWaitingFromAnEarlierLoad)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    setParameter(*p, "gridResolution", 5.0f);
    const auto first = saveState(*p);
    setParameter(*p, "gridResolution", 7.0f);
    const auto second = saveState(*p);

    auto reopened = makePlayingProcessor(playHead);
    const auto loadOnAHostThread = [&](const juce::MemoryBlock& state, float sentBack) {
        std::thread host([&] {
            reopened->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            if (sentBack >= 0.0f)
                setParameter(*reopened, "gridResolution", sentBack);
        });
        host.join();
        // The load and what follows it were posted first.
        std::atomic<bool> reached { false };
        juce::MessageManager::callAsync([&] { reached = true; });
        ASSERT_TRUE(pumpUntil([&] { return reached.load(); }, 3000));
    };

    loadOnAHostThread(first, 9.0f); // 5 waits for the next process call
    ASSERT_EQ(savedParameters(saveState(*reopened)).at("gridResolution"), 5.0);
    loadOnAHostThread(second, -1.0f); // the parameter holds 7 at once

    EXPECT_EQ(savedParameters(saveState(*reopened)).at("gridResolution"), 7.0) << "a save before any process call";
    EXPECT_EQ(internals(*reopened).model().fields().gridResolution.load(), 7);
    std::thread audio([&] { render(*reopened); });
    audio.join();
    pumpMessages(50);
    EXPECT_EQ(parameterValue(*reopened, "gridResolution"), 7.0f);
    EXPECT_EQ(internals(*reopened).model().fields().gridResolution.load(), 7);
}
} // namespace
