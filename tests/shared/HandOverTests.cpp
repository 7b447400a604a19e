#include "shared/link/AudioCallbackGuard.h"
#include "shared/link/CorvaneProcessorBase.h"
#include "shared/link/MessageThreadHandOver.h"
#include "support/DummyProcessor.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock makeStateBlob(const juce::String& tag, const juce::String& marker = "x")
{
    juce::XmlElement xml(tag);
    xml.setAttribute("marker", marker);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    return blob;
}

juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

bool isMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }
} // namespace

TEST(MessageThreadEntry, QueuedWorkRunsOnlyWhileOpenAndClosingWaitsForARunningCall)
{
    auto entry = MessageThreadEntry::create();
    std::atomic<int> runs { 0 };
    std::thread([&] { entry->post([&] { ++runs; }); }).join();
    EXPECT_TRUE(pumpUntil([&] { return runs == 1; }));

    std::thread([&] {
        entry->post([&] { ++runs; });
        entry->close();
    }).join();
    pumpMessages(50);
    EXPECT_EQ(runs.load(), 1) << "queued before the close, never run after it";
    EXPECT_FALSE(entry->enter([&] { ++runs; }));

    // A host thread closes while the message thread is inside a call.
    auto another = MessageThreadEntry::create();
    std::atomic<bool> inside { false }, ended { false }, endedBeforeClosed { false }, closed { false };
    another->post([&] {
        inside = true;
        juce::Thread::sleep(200);
        ended = true;
    });
    std::thread host([&] {
        while (! inside)
            juce::Thread::sleep(1);
        another->close();
        endedBeforeClosed = ended.load();
        closed = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return closed.load(); }));
    host.join();
    EXPECT_TRUE(endedBeforeClosed);
}

// An owner of a timer that goes on a host thread while it ticks every
// millisecond: no tick reaches it once its destructor has begun.
struct FastTicker : MessageThreadEntryOwner, MessageThreadTimer
{
    std::atomic<int>& ticksWhileGoing;
    std::atomic<bool> going { false };

    explicit FastTicker(std::atomic<int>& counter) : MessageThreadTimer(messageThreadEntry), ticksWhileGoing(counter)
    {
        startTimer(1);
    }

    ~FastTicker() override
    {
        messageThreadEntry->close();
        going = true;
        juce::Thread::sleep(2);
    }

    void timerCallback() override
    {
        if (going)
            ++ticksWhileGoing;
    }
};

TEST(MessageThreadTimer, NoTickReachesAnOwnerGoingOnAHostThread)
{
    std::atomic<int> ticksWhileGoing { 0 };
    std::atomic<bool> done { false };
    std::thread host([&] {
        for (int i = 0; i < 100; ++i)
        {
            auto ticker = std::make_unique<FastTicker>(ticksWhileGoing);
            juce::Thread::sleep(1 + i % 3);
            EXPECT_GT(ticker->getTimerInterval(), 0);
            ticker.reset();
        }
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 20000));
    host.join();
    pumpMessages(20);
    EXPECT_EQ(ticksWhileGoing.load(), 0);
}

TEST(StateLoadHandOver, StatePostedFromAHostThreadArrivesOnceOnTheMessageThread)
{
    StateLoadOnMessageThread loader;
    int applied = 0;
    bool onMessageThread = false;
    juce::String marker;
    const auto blob = makeStateBlob("PARAMETERS", "first"); // the tag is compared ignoring case
    const auto later = makeStateBlob("Parameters", "later");
    juce::MemoryBlock pendingWhileApplied;
    loader.apply = [&](const void* data, int size) {
        ++applied;
        onMessageThread = isMessageThread();
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(data, size))
            marker = xml->getStringAttribute("marker");

        // A save while the first state is applied gets it as it came; a
        // state posted meanwhile is applied after it.
        if (applied == 1)
            std::thread([&] {
                loader.getPendingState(pendingWhileApplied);
                loader.post(later.getData(), static_cast<int>(later.getSize()));
            }).join();
    };

    bool posted = false;
    std::thread([&] { posted = loader.post(blob.getData(), static_cast<int>(blob.getSize())); }).join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(loader.hasPendingState());

    juce::MemoryBlock pending;
    EXPECT_TRUE(loader.getPendingState(pending));
    EXPECT_EQ(pending, blob);

    EXPECT_TRUE(pumpUntil([&] { return applied > 1; }));
    pumpMessages(50);
    EXPECT_EQ(applied, 2);
    EXPECT_TRUE(onMessageThread);
    EXPECT_EQ(pendingWhileApplied, blob);
    EXPECT_EQ(marker, "later");
    EXPECT_FALSE(loader.hasPendingState());
}

TEST(StateLoadHandOver, RejectedAndSupersededBlobs)
{
    StateLoadOnMessageThread loader;
    int applied = 0;
    loader.apply = [&](const void*, int) { ++applied; };

    const auto wrongTag = makeStateBlob("Other");
    const char garbage[] = "not a state";
    std::thread([&] {
        EXPECT_TRUE(loader.post(nullptr, 0)) << "nothing to queue, nothing for the caller to apply";
        EXPECT_TRUE(loader.post(garbage, sizeof(garbage)));
        EXPECT_TRUE(loader.post(wrongTag.getData(), static_cast<int>(wrongTag.getSize())));
    }).join();
    EXPECT_FALSE(loader.hasPendingState());

    // A blob queued from a host thread, then a load on the message thread: the
    // caller applies that one itself and the queued blob is dropped.
    const auto blob = makeStateBlob("Parameters");
    std::thread([&] { loader.post(blob.getData(), static_cast<int>(blob.getSize())); }).join();
    EXPECT_FALSE(loader.post(blob.getData(), static_cast<int>(blob.getSize())));
    EXPECT_FALSE(loader.hasPendingState());

    pumpMessages(50);
    EXPECT_EQ(applied, 0);
}

namespace
{
struct TimedRequest
{
    bool result = false;
    juce::uint32 elapsed = 0;
    juce::MemoryBlock data;
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
};

std::thread requestOnHostThread(StateSaveOnMessageThread& saver, TimedRequest& r)
{
    return std::thread([&saver, &r] {
        r.started = true;
        const auto start = now();
        r.result = saver.requestState(r.data);
        r.elapsed = now() - start;
        r.finished = true;
    });
}
} // namespace

TEST(StateSaveHandOver, BlockedMessageThreadWithoutCacheWaitsTwoSecondsThenGivesUp)
{
    StateSaveOnMessageThread saver;
    saver.produce = [](juce::MemoryBlock& m) { m.append("state", 5); };

    TimedRequest r;
    requestOnHostThread(saver, r).join(); // the message thread does not run meanwhile

    EXPECT_FALSE(r.result);
    EXPECT_GE(r.elapsed, 1900u);
    EXPECT_LT(r.elapsed, 3500u);
    // The request was noted: the owner's timer keeps a cache from now on.
    saver.renewCacheWhenDue();
    juce::MemoryBlock cached;
    EXPECT_TRUE(saver.getNewestState(cached));
    pumpMessages(20); // let the late update answer nobody
}

TEST(StateSaveHandOver, BlockedMessageThreadWithCacheServesTheCache)
{
    StateSaveOnMessageThread saver;
    int produced = 0;
    saver.produce = [&](juce::MemoryBlock& m) {
        ++produced;
        m.append("fresh", 5);
    };
    juce::MemoryBlock cached("cached", 6);
    saver.storeState(cached, saver.stateRevision()); // current, on the message thread: stored

    juce::uint32 age = 99999;
    EXPECT_TRUE(saver.getCacheAge(age));
    EXPECT_LT(age, 1000u);

    TimedRequest first, second;
    requestOnHostThread(saver, first).join();
    requestOnHostThread(saver, second).join();

    EXPECT_TRUE(first.result);
    EXPECT_EQ(first.data, cached);
    EXPECT_GE(first.elapsed, 90u);
    EXPECT_LT(first.elapsed, 1500u);

    EXPECT_TRUE(second.result);
    EXPECT_EQ(second.data, cached);
    EXPECT_LT(second.elapsed, 50u) << "no second wait within two seconds of a timeout";
    EXPECT_EQ(produced, 0);

    // storeState from another thread changes nothing.
    std::thread([&] { saver.storeState(juce::MemoryBlock("other", 5)); }).join();
    pumpMessages(20);
}

TEST(StateSaveHandOver, ACacheOlderThanTheLastChangeIsNeverServed)
{
    StateSaveOnMessageThread saver;
    bool changeWhileProducing = false;
    saver.produce = [&](juce::MemoryBlock& m) {
        if (changeWhileProducing)
            saver.noteStateChanged();
        m.append("fresh", 5);
    };
    saver.storeState(juce::MemoryBlock("cached", 6));
    std::thread([&] { saver.noteStateChanged(); }).join();

    TimedRequest stale;
    requestOnHostThread(saver, stale).join(); // the message thread does not run meanwhile
    EXPECT_FALSE(stale.result) << "the caller builds the state";
    EXPECT_LT(stale.elapsed, 1500u) << "no longer a wait than with a current cache";

    // After a change, a state produced once the message thread answers serves
    // the next timeout; one that another change overtook while it was
    // produced does not.
    for (const bool overtaken : { false, true })
    {
        SCOPED_TRACE(overtaken);
        std::thread([&] { saver.noteStateChanged(); }).join();
        changeWhileProducing = overtaken;
        TimedRequest answered;
        auto host = requestOnHostThread(saver, answered);
        EXPECT_TRUE(pumpUntil([&] { return answered.finished.load(); }));
        host.join();
        EXPECT_TRUE(answered.result);

        TimedRequest blocked;
        requestOnHostThread(saver, blocked).join();
        EXPECT_EQ(blocked.result, ! overtaken);
    }
    pumpMessages(20);
}

TEST(StateSaveHandOver, AnsweringMessageThreadProducesOnceForConcurrentRequests)
{
    StateSaveOnMessageThread saver;
    int produced = 0;
    saver.produce = [&](juce::MemoryBlock& m) {
        ++produced;
        m.append("fresh", 5);
    };

    TimedRequest a, b;
    auto ta = requestOnHostThread(saver, a);
    auto tb = requestOnHostThread(saver, b);
    while (! (a.started && b.started)) // however long the threads take to start
        juce::Thread::sleep(1);
    juce::Thread::sleep(100); // both requests queue while the message thread is busy
    EXPECT_TRUE(pumpUntil([&] { return a.finished && b.finished; }));
    ta.join();
    tb.join();

    EXPECT_EQ(produced, 1);
    EXPECT_TRUE(a.result && b.result);
    EXPECT_EQ(a.data, juce::MemoryBlock("fresh", 5));
    EXPECT_EQ(b.data, juce::MemoryBlock("fresh", 5));

    juce::uint32 age = 0;
    EXPECT_TRUE(saver.getCacheAge(age)) << "the produced state became the cache";

    juce::MemoryBlock out;
    EXPECT_FALSE(saver.requestState(out)) << "on the message thread the caller builds the state";
}

TEST(StateSaveHandOver, AnEmptyProductionIsNeitherHandedOutNorKept)
{
    StateSaveOnMessageThread saver;
    saver.produce = [](juce::MemoryBlock&) {}; // an owner whose save failed

    TimedRequest r;
    auto host = requestOnHostThread(saver, r);
    EXPECT_TRUE(pumpUntil([&] { return r.finished.load(); }));
    host.join();

    EXPECT_FALSE(r.result) << "no state and no cache: the host thread builds the state itself";
    EXPECT_TRUE(r.data.isEmpty());
    juce::uint32 age = 0;
    EXPECT_FALSE(saver.getCacheAge(age));

    saver.storeState(juce::MemoryBlock());
    EXPECT_FALSE(saver.getCacheAge(age)) << "an empty state never becomes the cache";
}

namespace
{
// A processor's save as saveForHost sees it: an out-of-date cache, so that a
// host thread builds the state itself after a short wait.
struct SaveFixture
{
    std::shared_ptr<MessageThreadEntry> entry = MessageThreadEntry::create();
    StateLoadOnMessageThread loader { entry };
    StateSaveOnMessageThread saver { entry };
    std::atomic<int> builds { 0 };
    std::atomic<bool> returned { false };
    std::function<void()> whileBuilding = [] {};

    SaveFixture()
    {
        saver.produce = [](juce::MemoryBlock& m) { m.append("produced", 8); };
        saver.storeState(juce::MemoryBlock("cached", 6));
        saver.noteStateChanged();
    }

    juce::MemoryBlock saveOnHostThread(juce::uint32& elapsed)
    {
        juce::MemoryBlock out;
        std::thread host([&] {
            const auto start = now();
            saveForHost(out, loader, saver, *entry, [this](juce::MemoryBlock& m) {
                ++builds;
                whileBuilding();
                m.append("built", 5);
            });
            elapsed = now() - start;
            returned = true;
        });
        EXPECT_TRUE(pumpUntil([&] { return returned.load(); }, 20000));
        host.join();
        return out;
    }
};
} // namespace

// A host save that the message thread does not answer in time builds the
// state on the host's thread: never while the message thread writes what
// the state holds, however long that takes, nor while it is parked in a
// call into the host that may wait for the saving thread.
TEST(StateSaveHandOver, AHostThreadBuildsTheStateOnlyWhereNothingWritesIt)
{
    {
        SCOPED_TRACE("the message thread is busy with the processor's own work for three seconds");
        SaveFixture save;
        std::atomic<bool> writing { false };
        bool builtWhileWriting = true;
        save.whileBuilding = [&] { builtWhileWriting = writing.load(); };
        save.entry->post([&] {
            writing = true;
            juce::Thread::sleep(3000);
            writing = false;
        });

        juce::uint32 elapsed = 0;
        EXPECT_EQ(save.saveOnHostThread(elapsed), juce::MemoryBlock("built", 5));
        EXPECT_FALSE(builtWhileWriting);
        EXPECT_GE(elapsed, 2900u);
    }
    {
        SCOPED_TRACE("the message thread is parked in a call into the host that waits for the saving thread");
        SaveFixture save;
        save.entry->post([&] {
            const MessageThreadEntry::ScopedCallOut intoTheHost { *save.entry };
            while (! save.returned) // the host finishes its save first
                juce::Thread::sleep(1);
        });

        juce::uint32 elapsed = 0;
        const auto out = save.saveOnHostThread(elapsed);
        EXPECT_EQ(out, juce::MemoryBlock("cached", 6)) << "the newest state it made";
        EXPECT_EQ(save.builds.load(), 0) << "built while the call holds what it holds";
        EXPECT_LT(elapsed, 2000u);
        pumpMessages(20);
    }
    {
        SCOPED_TRACE("the processor is going");
        SaveFixture save;
        save.entry->close();
        juce::uint32 elapsed = 0;
        EXPECT_EQ(save.saveOnHostThread(elapsed), juce::MemoryBlock("cached", 6)) << "the newest state it made";
        EXPECT_EQ(save.builds.load(), 0);
    }
    pumpMessages(20);
}

namespace
{
// A processor whose state load takes a while, and whose save notes whether a
// load was under way.
class SlowLoadingProcessor : public CorvaneProcessorBase
{
public:
    explicit SlowLoadingProcessor(LinkContext& unlinked) : CorvaneProcessorBase(BusesProperties(), unlinked, {})
    {
        finishConstruction();
    }
    ~SlowLoadingProcessor() override { beginTeardown(); }

    std::atomic<bool> loading { false };
    std::atomic<int> savesDuringALoad { 0 };

    const juce::String getName() const override { return "Slow"; }
    void prepareToPlay(double, int) override {}
    bool acceptsMidi() const override { return false; }
    void renderBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) noexcept override {}
    void timerCallback() override {}

    void writeState(juce::MemoryBlock& out) override
    {
        if (loading)
            ++savesDuringALoad;
        out = makeStateBlob("Parameters", "saved");
    }

    void readState(const void*, int) override
    {
        noteSavedStateChanged(); // the cache is out of date from the start
        loading = true;
        juce::Thread::sleep(1500);
        loading = false;
    }
};
} // namespace

// A host that loads a state on the message thread (as Windows hosts do on
// their GUI thread) while another of its threads saves.
TEST(StateSaveHandOver, ASaveOnAHostThreadWaitsForALoadOnTheMessageThread)
{
    LinkContext unlinked;
    SlowLoadingProcessor processor(unlinked);
    juce::MemoryBlock first;
    processor.getStateInformation(first); // on the message thread: the cache exists

    std::atomic<bool> saved { false };
    juce::MemoryBlock out;
    std::thread host([&] {
        while (! processor.loading)
            juce::Thread::sleep(1);
        processor.getStateInformation(out);
        saved = true;
    });
    const auto blob = makeStateBlob("Parameters", "loaded");
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_TRUE(pumpUntil([&] { return saved.load(); }));
    host.join();

    EXPECT_EQ(processor.savesDuringALoad.load(), 0);
    EXPECT_EQ(out, makeStateBlob("Parameters", "saved"));
}

TEST(StateSaveHandOver, TheOwnersTimerRenewsTheCacheOnceAHostAskedOrUnderAax)
{
    StateSaveOnMessageThread saver;
    int produced = 0;
    saver.produce = [&](juce::MemoryBlock& m) {
        ++produced;
        m.append("fresh", 5);
    };

    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 0) << "nobody has asked for the state yet";

    TimedRequest r;
    auto host = requestOnHostThread(saver, r);
    EXPECT_TRUE(pumpUntil([&] { return r.finished.load(); }));
    host.join();
    EXPECT_EQ(produced, 1);

    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 1) << "nothing changed since the cache was made";
    saver.renewCacheWhenDue(0, 0);
    EXPECT_EQ(produced, 2) << "past the backstop it is renewed regardless";

    std::thread([&] { saver.noteStateChanged(); }).join(); // any thread may note a change
    saver.renewCacheWhenDue(1000);
    EXPECT_EQ(produced, 2) << "changed, but the cache is still fresh";
    std::thread([&] { saver.renewCacheWhenDue(0); }).join();
    EXPECT_EQ(produced, 2) << "never off the message thread";
    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 3) << "an old cache is renewed after a change";
    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 3) << "and then not again";

    // A change made while the state is produced may be missing from it.
    saver.produce = [&](juce::MemoryBlock& m) {
        ++produced;
        m.append("fresh", 5);
        if (produced == 4)
            saver.noteStateChanged();
    };
    saver.noteStateChanged();
    saver.renewCacheWhenDue(0);
    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 5) << "renewed once more for the change made meanwhile";

    // So may one made while a host's request is answered; a state stored
    // without its revision counts as changed.
    saver.storeState(juce::MemoryBlock("other", 5));
    saver.renewCacheWhenDue(0);
    EXPECT_EQ(produced, 6);

    StateSaveOnMessageThread underAax;
    underAax.produce = saver.produce;
    underAax.aaxHosted = true;
    underAax.renewCacheWhenDue(1000);
    EXPECT_EQ(produced, 7) << "under AAX before anyone asks";
}

TEST(ParameterChangesHandOver, FlagsArriveOnceInIndexOrderAndWaitWhileBusy)
{
    ParameterChangesOnMessageThread changes;
    std::vector<int> delivered;
    bool busy = false;
    changes.onChange = [&](int index) {
        EXPECT_TRUE(isMessageThread());
        delivered.push_back(index);
    };
    changes.isBusy = [&] { return busy; };

    std::thread([&] {
        for (int index : { 127, 5, 2, 5, 200, -1, 128 })
            changes.markChanged(index);
    }).join();

    EXPECT_TRUE(pumpUntil([&] { return ! delivered.empty(); }));
    pumpMessages(60);
    EXPECT_EQ(delivered, (std::vector<int> { 2, 5, 127 }));

    delivered.clear();
    busy = true;
    changes.markChanged(3);
    pumpMessages(100);
    EXPECT_TRUE(delivered.empty()) << "held while a load is pending";

    busy = false;
    EXPECT_TRUE(pumpUntil([&] { return ! delivered.empty(); }));
    EXPECT_EQ(delivered, std::vector<int> { 3 });
}

TEST(SavedXml, OnlyJucesBinaryFormWithUtf8TextIsRead)
{
    const auto blob = makeStateBlob("Parameters", juce::String::fromUTF8("caf\xc3\xa9"));
    ASSERT_NE(parseSavedXml(blob.getData(), static_cast<int>(blob.getSize())), nullptr);
    EXPECT_EQ(parseSavedXml(blob.getData(), static_cast<int>(blob.getSize()))->getStringAttribute("marker"),
              juce::String::fromUTF8("caf\xc3\xa9"));

    const auto withByte = [&](int offset, unsigned char value) {
        auto copy = blob;
        static_cast<unsigned char*>(copy.getData())[offset] = value;
        return copy;
    };
    const auto size = static_cast<int>(blob.getSize());
    for (const auto& bad : { withByte(size - 5, 0xc3), withByte(size - 5, 0xff), withByte(0, 'X'), withByte(7, 0x80) })
        EXPECT_EQ(parseSavedXml(bad.getData(), static_cast<int>(bad.getSize())), nullptr);
    EXPECT_EQ(parseSavedXml(blob.getData(), 8), nullptr);
    EXPECT_EQ(parseSavedXml(nullptr, 100), nullptr);

    // Elements nested deeper than a state could be would take JUCE's parser
    // down the caller's stack once per level.
    // The text is built in a std::string: each append to a juce::String
    // copies the whole string, which makes a deep input quadratic to build.
    const auto nested = [](int depth) {
        std::string text = "<Parameters>";
        for (int i = 0; i < depth; ++i)
            text += "<a x=\"1/>\">";
        text += "<b/>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        text += "</Parameters>";

        // JUCE's binary form, written by hand: JUCE's own writer would need
        // the parsed element, and parsing it is what must not happen.
        juce::MemoryBlock state;
        juce::MemoryOutputStream out(state, false);
        out.write("VC2!", 4);
        out.writeInt(static_cast<int>(text.size()));
        out.write(text.c_str(), text.size() + 1);
        return state;
    };
    const auto fine = nested(40), tooDeep = nested(100000);
    EXPECT_NE(parseSavedXml(fine.getData(), static_cast<int>(fine.getSize())), nullptr);
    EXPECT_EQ(parseSavedXml(tooDeep.getData(), static_cast<int>(tooDeep.getSize())), nullptr);

    // Text between elements has no place in a value tree: it is dropped; an
    // attribute given twice is read as its first, and saved once.
    juce::MemoryBlock untidy;
    juce::AudioProcessor::copyXmlToBinary(
        *juce::parseXML("<Parameters a=\"1\" b=\"2\" a=\"3\">x<PARAM id=\"x\" id=\"y\">y</PARAM>z</Parameters>"),
        untidy);
    const auto xml = parseSavedXml(untidy.getData(), static_cast<int>(untidy.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 1);
    EXPECT_EQ(xml->getChildElement(0)->getNumChildElements(), 0);
    const auto tree = juce::ValueTree::fromXml(*xml);
    ASSERT_TRUE(tree.isValid());
    EXPECT_EQ(tree.getNumProperties(), 2);
    EXPECT_EQ(tree["a"].toString(), "1");
    EXPECT_EQ(tree.getChild(0)["id"].toString(), "x");

    // As many attributes as a saved element holds, and more, each given twice:
    // each is kept once, with its first value, in the order they came.
    std::string crowded = "<Parameters";
    for (const char* value : { "first", "second" })
        for (int i = 0; i < 300; ++i)
            crowded += " a" + std::to_string(i) + "=\"" + value + "\"";
    crowded += "/>";
    juce::MemoryBlock crowdedState;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(juce::String(crowded)), crowdedState);
    const auto tidied = parseSavedXml(crowdedState.getData(), static_cast<int>(crowdedState.getSize()));
    ASSERT_NE(tidied, nullptr);
    EXPECT_EQ(tidied->getNumAttributes(), 300);
    EXPECT_EQ(tidied->getAttributeName(0), "a0");
    EXPECT_EQ(tidied->getAttributeName(299), "a299");
    EXPECT_EQ(tidied->getStringAttribute("a299"), "first");

    // The tag is taken in any case, and the tree is "Parameters" for the next save.
    const auto shouting = makeStateBlob("PARAMETERS", "loud");
    const auto parameters = parseSavedParametersTree(shouting.getData(), static_cast<int>(shouting.getSize()));
    EXPECT_EQ(parameters.getType().toString(), "Parameters");
    EXPECT_EQ(parameters["marker"].toString(), "loud");
    const auto other = makeStateBlob("Other");
    EXPECT_FALSE(parseSavedParametersTree(other.getData(), static_cast<int>(other.getSize())).isValid());
}

// A header may claim more text than the data holds: the checks read the data
// only, and bytes beyond it (here bytes no text may hold) play no part.
TEST(SavedXml, ALengthPastTheEndOfTheDataIsReadOnlyAsFarAsTheDataGoes)
{
    const juce::String text = "<Parameters marker=\"cut\"/>";
    const auto textBytes = static_cast<int>(text.getNumBytesAsUTF8());
    juce::MemoryBlock buffer;
    juce::MemoryOutputStream out(buffer, false);
    out.write("VC2!", 4);
    out.writeInt(textBytes + 64);
    out.write(text.toRawUTF8(), static_cast<std::size_t>(textBytes));
    for (int i = 0; i < 64; ++i)
        out.writeByte(static_cast<char>(0xff));
    out.flush();

    const auto xml = parseSavedXml(buffer.getData(), 8 + textBytes);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("marker"), "cut");
}

TEST(ApplyParametersXml, AppliesStoredValuesAndSkipsTinyDifferences)
{
    DummyProcessor processor;
    juce::AudioProcessorValueTreeState parameters(
        processor, nullptr, "Parameters",
        { std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "level", 1 }, "Level",
                                                      juce::NormalisableRange<float>(0.0f, 10.0f), 1.0f),
          std::make_unique<juce::AudioParameterInt>(juce::ParameterID { "count", 1 }, "Count", 1, 32, 16) });

    int notifications = 0;
    struct Counter : juce::AudioProcessorValueTreeState::Listener
    {
        int& n;
        explicit Counter(int& c) : n(c) {}
        void parameterChanged(const juce::String&, float) override { ++n; }
    } counter(notifications);
    parameters.addParameterListener("level", &counter);

    auto apply = [&](const juce::String& text) {
        auto xml = juce::parseXML(text);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(*xml, blob);
        std::thread([&] { applyParametersXml(blob.getData(), static_cast<int>(blob.getSize()), parameters); }).join();
    };

    apply("<Parameters><PARAM id=\"level\" value=\"5\"/><PARAM id=\"nothing\" value=\"1\"/>"
          "<PARAM id=\"count\" value=\"99\"/><PARAM id=\"level\"/></Parameters>");
    EXPECT_FLOAT_EQ(parameters.getRawParameterValue("level")->load(), 5.0f);
    EXPECT_FLOAT_EQ(parameters.getRawParameterValue("count")->load(), 32.0f) << "snapped to the range";
    EXPECT_EQ(notifications, 1);

    apply("<Parameters><PARAM id=\"level\" value=\"5.0000005\"/></Parameters>");
    EXPECT_EQ(notifications, 1) << "a difference of 1e-6 or less is left alone";

    apply("<Other><PARAM id=\"level\" value=\"2\"/></Other>");
    EXPECT_FLOAT_EQ(parameters.getRawParameterValue("level")->load(), 5.0f);
    applyParametersXml(nullptr, 0, parameters);

    parameters.removeParameterListener("level", &counter);
}

// A callback preempted for longer than a second on a loaded machine is still
// waited for: the destructor must not free what it reads.
TEST(AudioCallbackGuard, WaitLastsUntilTheLastCallbackEnds)
{
    std::atomic<int> inFlight { 0 };
    std::atomic<bool> ended { false };
    std::atomic<bool> started { false };
    std::thread audio([&] {
        const ScopedAudioCallback callback(inFlight);
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ended = true;
    });
    while (! started)
        std::this_thread::yield();

    waitForAudioCallbacks(inFlight);
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(inFlight.load(), 0);
    audio.join();

    const auto start = now();
    waitForAudioCallbacks(inFlight);
    EXPECT_LT(now() - start, 100u);
    EXPECT_TRUE(std::isinf(kInfiniteTailSeconds));
}
