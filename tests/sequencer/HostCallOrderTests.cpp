// A project saved and reopened in a host that calls the plug-in in its own
// order and on its own threads, and that sends back the parameter values the
// plug-in announced, must play the pattern it was saved with.

#include "ProcessorTestSupport.h"

#include "support/CorvaneMainProcessorTestAccess.h"

#include "shared/link/SlotSnapshot.h"

#include <mutex>
#include <thread>

namespace
{
// The host side of a plug-in's parameters, as a VST3 host sees them through
// JUCE's wrapper: every value the plug-in announces with
// setValueNotifyingHost reaches the host (the wrapper drops the ones made
// while the host is inside setStateInformation), the host keeps it as the
// parameter's value, and later sends it back through the parameter queue of
// an audio block, where the wrapper sets only the values that differ, without
// announcing them again.
class HostDouble : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (! inSetState && std::this_thread::get_id() != sendingBackOn)
            announced.emplace_back(index, value);
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    void setState(juce::AudioProcessor& p, const juce::MemoryBlock& state)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            inSetState = true;
        }
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const std::lock_guard<std::mutex> lock(mutex);
        inSetState = false;
    }

    // Call on the thread that plays the role of the audio thread.
    void sendBackAnnouncedValues(juce::AudioProcessor& p)
    {
        std::vector<std::pair<int, float>> values;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            values = announced;
            sendingBackOn = std::this_thread::get_id();
        }

        const auto& parameters = p.getParameters();
        for (const auto& [index, value] : values)
            if (auto* parameter = parameters[index]; parameter != nullptr && parameter->getValue() != value)
                parameter->setValueNotifyingHost(value);

        const std::lock_guard<std::mutex> lock(mutex);
        sendingBackOn = {};
    }

    int announcementsOf(int index)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count_if(announced.begin(), announced.end(), [index](auto& a) { return a.first == index; }));
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, float>> announced;
    bool inSetState = false;
    std::thread::id sendingBackOn;
};

// What the gates play, read from the slot as a gate reads it: row, gate
// length and volume of the first 16 steps in four cycles.
std::vector<float> playedPattern(const SequencerSlot& slot)
{
    std::vector<float> played;
    SlotSnapshotCache cache;
    for (std::int32_t cycle = 0; cycle < 4; ++cycle)
    {
        refreshSlotSnapshot(slot, cache, cycle);
        for (std::int32_t step = 0; step < 16; ++step)
        {
            played.push_back(static_cast<float>(activeRowAtStep(cache, step)));
            played.push_back(gateLengthAtStep(cache, step, cycle));
            played.push_back(volumeAtStep(cache, step, cycle));
        }
    }
    return played;
}

struct SavedSeeds
{
    double parameters[3] {};
    juce::int64 sequencer[3] {};
};

SavedSeeds seedsOf(const juce::MemoryBlock& state)
{
    SavedSeeds seeds;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return seeds;

    const char* ids[] { "rowSeed", "gateSeed", "volumeSeed" };
    for (int i = 0; i < 3; ++i)
    {
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            if (param->getStringAttribute("id") == ids[i])
                seeds.parameters[i] = param->getDoubleAttribute("value");
        if (auto* sequencer = xml->getChildByName("Sequencer"))
            seeds.sequencer[i] = sequencer->getStringAttribute(ids[i]).getLargeIntValue();
    }
    return seeds;
}

enum class On
{
    messageThread,
    hostThread
};

// Runs a host call on the message thread, or on a host thread while the
// message loop runs on, as it does in a host.
void call(On where, const std::function<void()>& hostCall)
{
    if (where == On::messageThread)
        return hostCall();

    std::atomic<bool> done { false };
    std::thread host([&] {
        hostCall();
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 10000);
    host.join();
}

struct CallOrder
{
    const char* name;
    bool stateBeforePrepare;
    On state;
    On prepare;
};

struct HostCallOrders : ProcessorTest
{
    int gates[3] {};
    TestPlayHead playHead;

    bool gatesOnTheirRows(CorvaneMainProcessor& p)
    {
        for (int row = 0; row < 3; ++row)
            if (gateSlot(gates[row]) != p.getSlotIndex() || gateRow(gates[row]) != row)
                return false;
        return internals(p).model().rowList.size() == 4;
    }

    void play(CorvaneMainProcessor& p)
    {
        p.setPlayHead(&playHead);
        render(p);
    }

    // A reopened project: a new instance, the state and the first
    // preparation in the given order and threads, then the host's values.
    std::unique_ptr<CorvaneMainProcessor> reopen(const juce::MemoryBlock& state, const CallOrder& order, HostDouble& host)
    {
        auto p = std::make_unique<CorvaneMainProcessor>();
        p->addListener(&host);
        p->enableAllBuses();

        const auto load = [&] { call(order.state, [&] { host.setState(*p, state); }); };
        const auto prepare = [&] { call(order.prepare, [&] { p->prepareToPlay(kSampleRate, kBlockSize); }); };
        if (order.stateBeforePrepare)
        {
            load();
            prepare();
        }
        else
        {
            prepare();
            load();
        }

        EXPECT_TRUE(pumpUntil([&] { return internals(*p).stateLoaded() && gatesOnTheirRows(*p); }, 3000)) << order.name;
        call(On::hostThread, [&] {
            host.sendBackAnnouncedValues(*p);
            play(*p);
        });
        pumpMessages(100);
        play(*p);
        return p;
    }
};

TEST_F(HostCallOrders, AReopenedProjectPlaysThePatternItWasSavedWith)
{
    const CallOrder orders[] {
        { "state then prepare, message thread", true, On::messageThread, On::messageThread },
        { "prepare then state, message thread", false, On::messageThread, On::messageThread },
        { "state then prepare, host thread", true, On::hostThread, On::hostThread },
        { "prepare then state, host thread", false, On::hostThread, On::hostThread },
        { "prepare on a host thread, state on the message thread", false, On::messageThread, On::hostThread },
        { "state on a host thread, prepare on the message thread", true, On::hostThread, On::messageThread },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.name);
        resetBlock();
        for (int i = 0; i < 3; ++i)
            gates[i] = addGate(juce::String("Gate ") + juce::String(i), 701 + static_cast<std::uint64_t>(i));

        // A new instance with Auto Randomize on, its gates on its three rows.
        auto original = makePlayingProcessor(playHead);
        for (const char* id : { "autoRandomize", "autoRandomizeGate", "autoRandomizeVolume" })
            setParameter(*original, id, 1.0f);
        ASSERT_TRUE(pumpUntil([&] { return gatesOnTheirRows(*original); }, 3000));
        original->randomizePattern();
        pumpMessages(100);
        play(*original);

        const auto& originalModel = internals(*original).model();
        const std::uint32_t seeds[] { originalModel.rowSeed, originalModel.gateSeed, originalModel.volumeSeed };
        const auto pattern = playedPattern(slotOf(*original));
        auto state = saveState(*original);
        original.reset();

        for (int reopened = 1; reopened <= 3; ++reopened)
        {
            SCOPED_TRACE(reopened);
            for (const int gate : gates)
                unassignGate(context, gate); // as in a new session: the gates wait for their sequencer

            HostDouble host;
            auto p = reopen(state, order, host);

            EXPECT_EQ(internals(*p).model().rowSeed.load(), seeds[0]);
            EXPECT_EQ(internals(*p).model().gateSeed.load(), seeds[1]);
            EXPECT_EQ(internals(*p).model().volumeSeed.load(), seeds[2]);
            EXPECT_EQ(playedPattern(slotOf(*p)), pattern);

            call(On::hostThread, [&] { state = saveState(*p); });
            const auto saved = seedsOf(state);
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(saved.sequencer[i], static_cast<juce::int64>(seeds[i])) << i;
                EXPECT_EQ(saved.parameters[i], static_cast<double>(seeds[i])) << i;
            }

            p->removeListener(&host);
            p.reset();
        }
    }
}
} // namespace
