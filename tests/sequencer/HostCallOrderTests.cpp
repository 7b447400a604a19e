// A project saved and reopened, round after round, in a host that calls the
// plug-in in a DAW's order and on its own threads, keeps its own copy of every
// parameter value and sends that copy back: every reopen must play what the
// project was saved with, a save made after a reopen must hold what the file
// held, and the host's copy of the parameters must be the state's.

#include "ProcessorTestSupport.h"

#include "support/CorvaneMainProcessorTestAccess.h"
#include "support/SavedSequencerState.h"

#include "shared/link/SlotSnapshot.h"

#include <map>
#include <mutex>
#include <thread>

namespace
{
// A DAW's side of a plug-in's parameters, as it meets them through JUCE's VST3
// wrapper. The host holds a value of its own for every parameter, starting at
// the values the plug-in shows as it is added, and changes it when it hears the plug-in announce one
// (setValueNotifyingHost), except while the host is inside the state call
// (the wrapper drops those) and for the values it sets itself. An
// announcement made on the message thread reaches it at once; one made on
// another thread waits in the wrapper until the end of the next process call.
// What the host hears, it sends back to the processor in the next process
// call, as it does with the values it sets itself: the wrapper sets each one
// that differs from the parameter's value, without announcing it again.
//
// An announcement made on the message thread reaches the host as an edit
// (performEdit): the double counts those.
//
// A project is what the host saves: the values it holds, then the plug-in's
// state. Reopening, it first sets every value it holds (they reach the
// processor in the next process calls) and then hands over the state. A host
// that reads the values again right after the state call hands the state to
// the edit controller too, which takes the processor's values and has the
// host read them all again (restartComponent with kParamValuesChanged): each
// that differs from the host's own becomes its value and goes to the
// processor as well (Ardour's way). Another host reads nothing then, and
// holds its own values until it hears of others.
class DawDouble : public juce::AudioProcessorListener
{
public:
    struct Project
    {
        std::map<int, float> values; // normalised, by parameter index
        juce::MemoryBlock state;
    };

    enum class AfterState
    {
        readsTheValues,
        readsNothing
    };

    DawDouble(juce::AudioProcessor& p, AfterState afterState) : processor(p), afterTheState(afterState)
    {
        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            values[i] = parameters[i]->getValue(); // read from the edit controller as the plug-in is added
        processor.addListener(this);
    }

    ~DawDouble() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (inSetState || std::this_thread::get_id() == sendingOn)
            return;
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            ++edits;
            hear(index, value);
        }
        else
            heldByWrapper.emplace_back(index, value);
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    // The host's own values: they go to the processor in the next process calls.
    void setValues(const Project& project)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [index, value] : project.values)
        {
            values[index] = value;
            toSend.emplace_back(index, value);
        }
    }

    void setState(const Project& project)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            inSetState = true;
        }
        processor.setStateInformation(project.state.getData(), static_cast<int>(project.state.getSize()));
        const std::lock_guard<std::mutex> lock(mutex);
        inSetState = false;
        if (afterTheState == AfterState::readsNothing)
            return;

        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (const float value = parameters[i]->getValue(); values[i] != value)
                hear(i, value);
    }

    // One process call, on the thread that plays the audio thread.
    void process(const std::function<void()>& renderBlock)
    {
        std::vector<std::pair<int, float>> sending;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            sending.swap(toSend);
            sendingOn = std::this_thread::get_id();
        }

        const auto& parameters = processor.getParameters();
        for (const auto& [index, value] : sending)
            if (auto* parameter = parameters[index]; parameter != nullptr && parameter->getValue() != value)
                parameter->setValueNotifyingHost(value);

        {
            const std::lock_guard<std::mutex> lock(mutex);
            sendingOn = {};
        }

        renderBlock();

        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [index, value] : heldByWrapper)
            hear(index, value);
        heldByWrapper.clear();
    }

    // Edits the host heard since it was made.
    int editsHeard() const { return edits.load(); }

    Project save(std::function<juce::MemoryBlock()> getState)
    {
        Project project;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            project.values = values;
        }
        project.state = getState();
        return project;
    }

private:
    void hear(int index, float value)
    {
        values[index] = value;
        toSend.emplace_back(index, value);
    }

    juce::AudioProcessor& processor;
    const AfterState afterTheState;
    std::atomic<int> edits { 0 };
    std::mutex mutex;
    std::map<int, float> values;
    std::vector<std::pair<int, float>> toSend;
    std::vector<std::pair<int, float>> heldByWrapper;
    bool inSetState = false;
    std::thread::id sendingOn;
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

// How many of the values two playings give differ.
int differingValues(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return static_cast<int>(std::max(a.size(), b.size()));
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i] ? 1 : 0;
    return count;
}

// `state` with its parameters' values in the table's order, the step counts
// before "linkNumSteps" (the sequencer's own parameter tree writes them in the
// order of their ids), as a state written by another writer may hold them.
juce::MemoryBlock withParametersInTableOrder(const juce::MemoryBlock& state)
{
    struct TableOrder
    {
        static int rank(const juce::XmlElement* e)
        {
            return e->hasTagName("PARAM") ? ParameterRows::indexOf(e->getStringAttribute("id").toStdString())
                                          : ParameterIndex::count;
        }
        int compareElements(const juce::XmlElement* a, const juce::XmlElement* b) const { return rank(a) - rank(b); }
    };

    juce::MemoryBlock reordered;
    if (auto xml = savedStateXml(state))
    {
        TableOrder order;
        xml->sortChildElements(order, true);
        juce::AudioProcessor::copyXmlToBinary(*xml, reordered);
    }
    return reordered;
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

// Where the host's first preparation falls among its load calls.
enum class Prepare
{
    first, // before the host sets its values
    betweenValuesAndState,
    last // after the state
};

struct CallOrder
{
    const char* name;
    Prepare prepare;
    On stateOn;
    On prepareOn;
};

// Every call order, with a host that reads the values again right after the
// state call and with one that does not.
const DawDouble::AfterState afterStates[] { DawDouble::AfterState::readsTheValues,
                                            DawDouble::AfterState::readsNothing };

std::string hostName(DawDouble::AfterState afterState)
{
    return afterState == DawDouble::AfterState::readsTheValues ? "a host that reads the values after the state"
                                                               : "a host that reads nothing after the state";
}

const CallOrder callOrders[] {
    { "values, state, prepare; message thread", Prepare::last, On::messageThread, On::messageThread },
    { "prepare, values, state; message thread", Prepare::first, On::messageThread, On::messageThread },
    { "values, prepare, state; message thread", Prepare::betweenValuesAndState, On::messageThread, On::messageThread },
    { "values, state, prepare; host thread", Prepare::last, On::hostThread, On::hostThread },
    { "prepare, values, state; host thread", Prepare::first, On::hostThread, On::hostThread },
    { "values, prepare, state; host thread", Prepare::betweenValuesAndState, On::hostThread, On::hostThread },
    { "values, prepare on a host thread, state on the message thread", Prepare::betweenValuesAndState,
      On::messageThread, On::hostThread },
    { "values, prepare on the message thread, state on a host thread", Prepare::betweenValuesAndState, On::hostThread,
      On::messageThread },
};

struct HostCallOrders : ProcessorTest
{
    int gates[3] {};

    struct Session
    {
        std::unique_ptr<CorvaneMainProcessor> processor;
        std::unique_ptr<DawDouble> host;
        TestPlayHead playHead; // the transport at the project's start, playing

        void processBlock()
        {
            host->process([&] {
                juce::AudioBuffer<float> buffer(2, kBlockSize);
                juce::MidiBuffer midi;
                processor->processBlock(buffer, midi);
                playHead.advance(kBlockSize, kSampleRate);
            });
        }

        // Blocks of the first pattern cycle (16 steps of a quarter beat), on
        // the host's audio thread while the message loop runs.
        void playBlocks(int count)
        {
            call(On::hostThread, [&] {
                for (int i = 0; i < count; ++i)
                    processBlock();
            });
        }

        // A host's audio thread may process before the message thread has
        // run anything since the load.
        void playBlockBeforeTheMessageThread()
        {
            std::thread audio([&] { processBlock(); });
            audio.join();
        }

        DawDouble::Project save()
        {
            DawDouble::Project project;
            call(On::hostThread, [&] { project = host->save([&] { return saveState(*processor); }); });
            return project;
        }

        ~Session()
        {
            host.reset();
            processor.reset();
        }
    };

    // What a first session saved, and what it played and drew.
    struct Original
    {
        DawDouble::Project project;
        std::vector<float> pattern;
        std::uint32_t seeds[3] {};
    };

    bool gatesOnTheirRows(CorvaneMainProcessor& p)
    {
        for (int row = 0; row < 3; ++row)
            if (gateSlot(gates[row]) != p.getSlotIndex() || gateRow(gates[row]) != row)
                return false;
        return internals(p).model().fields().rowList.size() == 4;
    }

    // A new instance with every automatic randomisation on, three gates on
    // its three rows, `edit` made, a pattern drawn and one cell edited in the
    // first cycle, saved by the host.
    Original saveOriginal(const std::function<void(CorvaneMainProcessor&)>& edit = {})
    {
        resetBlock();
        for (int i = 0; i < 3; ++i)
            gates[i] = addGate(juce::String("Gate ") + juce::String(i), 701 + static_cast<std::uint64_t>(i));

        Original saved;
        Session original;
        original.processor = std::make_unique<CorvaneMainProcessor>();
        auto& p = *original.processor;
        original.host = std::make_unique<DawDouble>(p, DawDouble::AfterState::readsTheValues);
        p.enableAllBuses();
        p.setPlayHead(&original.playHead);
        p.prepareToPlay(kSampleRate, kBlockSize);
        for (const char* id : { "autoRandomize", "autoRandomizeGate", "autoRandomizeVolume" })
            setParameter(p, id, 1.0f);
        if (edit)
            edit(p);
        EXPECT_TRUE(pumpUntil([&] { return gatesOnTheirRows(p); }, 3000));
        p.randomizePattern();
        p.setStepRow(2, internals(p).model().fields().rowSteps[2].activeRow == 3 ? 1 : 3, "Edit grid cell");
        original.playBlocks(8);
        pumpMessages(100);

        const auto& model = internals(p).model();
        saved.seeds[0] = model.fields().rowSeed;
        saved.seeds[1] = model.fields().gateSeed;
        saved.seeds[2] = model.fields().volumeSeed;
        saved.pattern = playedPattern(slotOf(p));
        saved.project = original.save();
        expectHostHoldsTheState(saved.project, p);
        return saved;
    }

    // A project reopened in a new session: a new instance, the host's values
    // and the state in the DAW's order, the first preparation before, between
    // or after them, and a first process call. One gate relinks itself at
    // once, the others wait for the saved assignments; an open editor polls
    // the rows meanwhile. Then the timer runs and the transport plays some
    // blocks of the first pattern cycle.
    std::unique_ptr<Session> reopen(const DawDouble::Project& project, const CallOrder& order,
                                    DawDouble::AfterState afterState)
    {
        for (const int gate : gates)
            unassignGate(context, gate);

        auto session = std::make_unique<Session>();
        session->processor = std::make_unique<CorvaneMainProcessor>();
        auto& p = *session->processor;
        session->host = std::make_unique<DawDouble>(p, afterState);
        p.enableAllBuses();
        p.setPlayHead(&session->playHead);

        const auto prepare = [&] { call(order.prepareOn, [&] { p.prepareToPlay(kSampleRate, kBlockSize); }); };
        if (order.prepare == Prepare::first)
            prepare();
        session->host->setValues(project);
        if (order.prepare == Prepare::betweenValuesAndState)
            prepare();
        call(order.stateOn, [&] { session->host->setState(project); });
        if (order.prepare == Prepare::last)
            prepare();
        session->playBlockBeforeTheMessageThread();
        assignGate(context, gates[0], p.getSlotIndex(), 0);

        EXPECT_TRUE(pumpUntil(
            [&] {
                p.getGateRoster().pollAssignedRows();
                return internals(p).stateLoaded() && gatesOnTheirRows(p);
            },
            3000));
        session->playBlocks(8);
        pumpMessages(150);
        session->playBlocks(8);
        return session;
    }

    // The host's copy of every parameter equals the state's value.
    void expectHostHoldsTheState(const DawDouble::Project& project, CorvaneMainProcessor& p)
    {
        const auto saved = savedParameters(project.state);
        ASSERT_EQ(saved.size(), static_cast<std::size_t>(ParameterIndex::count));

        const auto& parameters = p.getParameters();
        for (const auto& [index, value] : project.values)
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[index]);
            ASSERT_NE(parameter, nullptr);
            EXPECT_NEAR(parameter->convertFrom0to1(value), saved.at(parameter->paramID), 1e-4) << parameter->paramID;
        }
    }

    // A reopened session plays what the first one played, with its seeds.
    void expectPlaysTheOriginal(CorvaneMainProcessor& p, const Original& original)
    {
        EXPECT_EQ(internals(p).model().fields().rowSeed.load(), original.seeds[0]);
        EXPECT_EQ(internals(p).model().fields().gateSeed.load(), original.seeds[1]);
        EXPECT_EQ(internals(p).model().fields().volumeSeed.load(), original.seeds[2]);
        EXPECT_EQ(differingValues(playedPattern(slotOf(p)), original.pattern), 0);
    }

    // A save holds the first session's pattern and seeds, and the host's
    // copy of the values is the state's.
    void expectSavedAsTheOriginal(const DawDouble::Project& project, CorvaneMainProcessor& p, const Original& original)
    {
        EXPECT_EQ(patternDifferences(savedPattern(original.project.state), savedPattern(project.state)), "");
        const auto saved = savedParameters(project.state);
        EXPECT_EQ(saved.at("rowSeed"), original.seeds[0]);
        EXPECT_EQ(saved.at("gateSeed"), original.seeds[1]);
        EXPECT_EQ(saved.at("volumeSeed"), original.seeds[2]);
        expectHostHoldsTheState(project, p);
    }
};

TEST_F(HostCallOrders, EveryReopenPlaysAndSavesWhatTheProjectWasSavedWith)
{
    for (const auto& order : callOrders)
        for (const auto afterState : afterStates)
        {
            SCOPED_TRACE(order.name + std::string("; ") + hostName(afterState));
            const auto original = saveOriginal();

            auto project = original.project;
            for (int round = 1; round <= 3; ++round)
            {
                SCOPED_TRACE(round);
                auto session = reopen(project, order, afterState);
                expectPlaysTheOriginal(*session->processor, original);

                project = session->save();
                expectSavedAsTheOriginal(project, *session->processor, original);
                EXPECT_EQ(session->host->editsHeard(), 0) << "a reopen edits nothing";
            }
        }
}

// A project saved while the host held other seeds than the state (as every
// version that announced a new instance's own seeds after the state left
// them): the host sends its values back after the load, here before the
// message thread runs. They change nothing that plays, and one reopen
// leaves the host holding the state's seeds, without an edit, also when the
// host reads nothing after the state call.
TEST_F(HostCallOrders, SeedsAHostKeptApartFromTheStateChangeNothingAndAreMendedInOneReopen)
{
    for (const auto& order : callOrders)
        for (const auto afterState : afterStates)
        {
            SCOPED_TRACE(order.name + std::string("; ") + hostName(afterState));
            const auto original = saveOriginal();

            auto project = original.project;
            for (int i = 0; i < 3; ++i)
                project.values[ParameterIndex::rowSeed + i] = static_cast<float>(7083 + 824 * i) / 2147483647.0f;

            auto session = reopen(project, order, afterState);
            expectPlaysTheOriginal(*session->processor, original);
            expectSavedAsTheOriginal(session->save(), *session->processor, original);
            EXPECT_EQ(session->host->editsHeard(), 0) << "the seeds are mended without an edit";
        }
}

// A project saved with its step counts unlinked reopens with them, in every
// call order, into a new sequencer whose counts are linked, also when the
// state's counts reach the parameters before its "linkNumSteps" does: none
// may drag the others along as a host's or a user's change of one count does.
// Also where the host keeps no values of its own beside the state (a
// preset's load), which would otherwise send the saved counts back after
// the load.
TEST_F(HostCallOrders, UnlinkedStepCountsReopenAsSaved)
{
    for (const bool hostKeepsValues : { false, true })
        for (const auto& order : callOrders)
            for (const auto afterState : afterStates)
            {
                SCOPED_TRACE(order.name + std::string("; ") + hostName(afterState)
                             + (hostKeepsValues ? "; the host keeps its values" : "; the state alone"));
                const auto original = saveOriginal([](CorvaneMainProcessor& p) {
                    setParameter(p, "linkNumSteps", 0.0f);
                    setParameter(p, "numSteps", 12.0f);
                    setParameter(p, "numGateSteps", 7.0f);
                    setParameter(p, "numVolumeSteps", 5.0f);
                });
                const auto saved = savedParameters(original.project.state);
                ASSERT_EQ(saved.at("linkNumSteps"), 0.0);
                ASSERT_EQ(saved.at("numSteps"), 12.0);
                ASSERT_EQ(saved.at("numGateSteps"), 7.0);
                ASSERT_EQ(saved.at("numVolumeSteps"), 5.0);

                auto project = original.project;
                project.state = withParametersInTableOrder(project.state);
                if (! hostKeepsValues)
                    project.values.clear();
                auto session = reopen(project, order, afterState);
                const auto& fields = internals(*session->processor).model().fields();
                EXPECT_FALSE(fields.linkNumSteps.load());
                EXPECT_EQ(fields.rowLane.size(), 12u);
                EXPECT_EQ(fields.gateLane.size(), 7u);
                EXPECT_EQ(fields.volumeLane.size(), 5u);
                expectPlaysTheOriginal(*session->processor, original);

                const auto resaved = session->save();
                EXPECT_EQ(patternDifferences(savedPattern(original.project.state), savedPattern(resaved.state)), "");
                for (const char* id : { "linkNumSteps", "numSteps", "numGateSteps", "numVolumeSteps" })
                    EXPECT_EQ(savedParameters(resaved.state).at(id), saved.at(id)) << id;
                // A host that neither keeps nor reads values holds only what it was told.
                if (hostKeepsValues || afterState == DawDouble::AfterState::readsTheValues)
                    expectHostHoldsTheState(resaved, *session->processor);
                EXPECT_EQ(session->host->editsHeard(), 0) << "a reopen edits nothing";
            }
}
} // namespace
