// The built modules loaded through JUCE's VST3 hosting, as a host loads
// them, with their editors in real windows on the virtual display: Corvane
// Free opens at 940 x 600 and keeps the size the host gives it in its
// settings; and the whole product, a sequencer and three gates playing,
// with both editors open, saved as one picture in rendered/editor.

#include "look/LookTestSupport.h"
#include "sequencer/ProcessorTestSupport.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"
#include "shared/link/LinkServices.h"
#include "shared/settings/DataFolders.h"
#include "shared/settings/PluginSettings.h"
#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/NativeWindows.h"
#include "support/TestPlayHead.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

juce::File sequencerSettingsFile()
{
    return getEditionDataFolder().getChildFile(juce::String(PluginSettings::kFreeEditionName) + ".settings");
}

// A host's window holding a plug-in's editor, at a place on the display.
struct HostWindow
{
    juce::DocumentWindow window;
    juce::AudioProcessorEditor* editor = nullptr;

    HostWindow(juce::AudioPluginInstance& plugin, const juce::String& title, juce::Point<int> topLeft)
        : window(title, juce::Colours::black, 0)
    {
        editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar(false);
        window.setContentOwned(editor, true);
        window.setTopLeftPosition(topLeft);
        window.setVisible(true);
        pumpUntil([this] { return window.getPeer() != nullptr; }, 2000);
    }

    // JUCE's X embedding of the plug-in's window (on Linux) queues calls to
    // itself on the message loop (after each configure event) with no guard
    // against its own deletion: they run before the window goes.
    ~HostWindow() { pumpMessages(100); }

    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void* nativeWindow() const { return window.getPeer() != nullptr ? window.getPeer()->getNativeHandle() : nullptr; }

    // True once the plug-in's own native window inside the host's has this size.
    bool showsPluginWindowOf(int width, int height) const
    {
        if (editor == nullptr || editor->getWidth() != width || editor->getHeight() != height)
            return false;
        const auto windows = windowsUnder(nativeWindow());
        // The host's editor and the plug-in's window in it.
        return std::count_if(windows.begin(), windows.end(),
                             [&](const auto& r) { return r.getWidth() == width && r.getHeight() == height; })
            >= 2;
    }

    // What the display shows of the editor.
    juce::Image grabEditor() const
    {
        const auto whole = grabWindow(nativeWindow());
        if (! whole.isValid() || editor == nullptr)
            return {};
        return whole.getClippedImage(window.getLocalArea(editor, editor->getLocalBounds()));
    }
};

struct Track
{
    HostedPlugin plugin;
    TestPlayHead playHead;
    juce::AudioBuffer<float> buffer;

    void prepare(bool isGate)
    {
        auto& instance = *plugin.instance;
        if (isGate)
        {
            juce::AudioProcessor::BusesLayout stereo;
            stereo.inputBuses.add(juce::AudioChannelSet::stereo());
            stereo.outputBuses.add(juce::AudioChannelSet::stereo());
            instance.setBusesLayout(stereo);
        }
        else
        {
            instance.enableAllBuses();
        }
        playHead.timeInSamples = 0;
        instance.setPlayHead(&playHead);
        instance.prepareToPlay(kSampleRate, kBlockSize);
        buffer.setSize(juce::jmax(2, instance.getTotalNumOutputChannels(), instance.getTotalNumInputChannels()),
                       kBlockSize);
    }

    void process()
    {
        juce::MidiBuffer midi;
        buffer.clear();
        plugin.instance->processBlock(buffer, midi);
        playHead.advance(kBlockSize, kSampleRate);
    }
};

int gatesOn(const SharedLinkBlock& block, int slot)
{
    int count = 0;
    for (const auto& entry : block.gates)
        count += linkLoad(entry.inUse) != 0 && linkLoad(entry.slotIndex) == slot ? 1 : 0;
    return count;
}

// A sequencer and three gates, loaded as a host loads them and prepared; the
// gates join the sequencer by themselves (the module-wide preference says
// so), and the sequencer's window opens at its default size. A module that
// does not load, or gates that do not join, fail the test.
struct Product
{
    Track sequencer;
    std::array<Track, 3> gates;
    int slot = -1;

    void load()
    {
        sequencerSettingsFile().deleteFile(); // the window opens at 940 x 600
        ASSERT_TRUE(getGateDataFolder()
                        .getChildFile("preferences.xml")
                        .replaceWithText("<CorvanePreferences autoAssignNewSends=\"1\" muteWhenUnassigned=\"1\"/>"));
        const auto& block = *getLinkContext().block;

        sequencer.plugin = loadVst3(CORVANE_FREE_VST3, kSampleRate, kBlockSize);
        ASSERT_NE(sequencer.plugin.instance, nullptr) << sequencer.plugin.error;
        sequencer.prepare(false);
        for (int i = 0; i < kNumSequencerSlots && slot < 0; ++i)
            if (linkLoad(block.slots[i].inUse) != 0)
                slot = i;
        ASSERT_GE(slot, 0);

        for (auto& gate : gates)
        {
            gate.plugin = loadVst3(CORVANE_GATE_VST3, kSampleRate, kBlockSize);
            ASSERT_NE(gate.plugin.instance, nullptr) << gate.plugin.error;
            gate.prepare(true);
        }
        ASSERT_TRUE(pumpUntil([&] { return gatesOn(block, slot) == 3; }, 3000)) << "the gates join the sequencer";
    }
};
} // namespace

TEST(MainEditorHosted, TheBuiltModuleOpensAt940By600AndKeepsTheSizeItIsGiven)
{
    ignoreErrorsOfTheVirtualDisplay(); // before the module's own windowing starts
    sequencerSettingsFile().deleteFile();
    auto hosted = loadVst3(CORVANE_FREE_VST3);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    EXPECT_TRUE(hosted.instance->hasEditor());

    {
        HostWindow host(*hosted.instance, "Corvane Free", { 0, 0 });
        ASSERT_NE(host.editor, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return host.showsPluginWindowOf(940, 600); }, 3000))
            << host.editor->getWidth() << " x " << host.editor->getHeight();

        // The host resizes its window: the plug-in follows within its limits.
        const struct
        {
            int askedWidth, askedHeight, width, height;
        } sizes[] = { { 1200, 760, 1200, 760 }, { 400, 300, 940, 600 }, { 1100, 700, 1100, 700 } };
        for (const auto& s : sizes)
        {
            host.editor->setSize(s.askedWidth, s.askedHeight);
            EXPECT_TRUE(pumpUntil([&] { return host.showsPluginWindowOf(s.width, s.height); }, 3000))
                << "asked " << s.askedWidth << " x " << s.askedHeight << ", shows " << host.editor->getWidth() << " x "
                << host.editor->getHeight();
        }
        pumpMessages(200); // the plug-in's editor ticks a few times
    }
    EXPECT_EQ(hosted.instance->getActiveEditor(), nullptr);

    // The closed editor left its size in the settings file, and opens at it again.
    const auto stored = juce::XmlDocument::parse(sequencerSettingsFile());
    ASSERT_NE(stored, nullptr);
    juce::StringPairArray values;
    for (const auto* value : stored->getChildIterator())
        values.set(value->getStringAttribute("name"), value->getStringAttribute("val"));
    EXPECT_EQ(values["editorWidth"], "1100");
    EXPECT_EQ(values["editorHeight"], "700");

    {
        HostWindow host(*hosted.instance, "Corvane Free", { 0, 0 });
        ASSERT_NE(host.editor, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return host.showsPluginWindowOf(1100, 700); }, 3000));
    }
    hosted.instance.reset();
    pumpMessages(50);
}

// A sequencer and three gates playing, both editors open, as a musician
// sees them: one picture, the sequencer's window beside a gate's.
TEST(MainEditorHosted, TheWholeProductSideBySide)
{
    ignoreErrorsOfTheVirtualDisplay();
    const auto& block = *getLinkContext().block;
    Product product;
    product.load();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& sequencer = product.sequencer;
    auto& gates = product.gates;
    const int slot = product.slot;

    // A pattern, as a saved project brings it: rows 1, 2, 3 in turn, every
    // fourth step silent.
    const auto project =
        sequencerStateWithRows(*sequencer.plugin.instance, [](int step) { return step % 4 == 3 ? 0 : step % 3 + 1; });
    ASSERT_GT(project.getSize(), 0u);
    sequencer.plugin.instance->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    pumpMessages(300);

    // Play into the second beat of the pattern.
    for (int i = 0; i < 60; ++i)
    {
        sequencer.process();
        for (auto& gate : gates)
            gate.process();
    }

    HostWindow sequencerWindow(*sequencer.plugin.instance, "Corvane Free", { 0, 0 });
    HostWindow gateWindow(*gates[0].plugin.instance, "Corvane Gate", { 0, 660 });
    ASSERT_TRUE(pumpUntil(
        [&] { return sequencerWindow.showsPluginWindowOf(940, 600) && gateWindow.showsPluginWindowOf(480, 310); },
        3000));
    pumpMessages(300); // a few of the editors' ticks

    const auto sequencerImage = sequencerWindow.grabEditor();
    const auto gateImage = gateWindow.grabEditor();
    ASSERT_TRUE(sequencerImage.isValid() && gateImage.isValid());
    ASSERT_EQ(sequencerImage.getBounds(), juce::Rectangle<int>(0, 0, 940, 600));
    ASSERT_EQ(gateImage.getBounds(), juce::Rectangle<int>(0, 0, 480, 310));

    // Nothing covers the windows' bottom right corners as they open: their
    // backgrounds there are those of the bottom left.
    EXPECT_PIXEL(sequencerImage, 925, 588, sequencerImage.getPixelAt(5, 588));
    EXPECT_PIXEL(gateImage, 470, 302, gateImage.getPixelAt(5, 302));

    constexpr int kGap = 24;
    juce::Image both(juce::Image::ARGB, 940 + kGap + 480, 600, true);
    {
        juce::Graphics g(both);
        g.fillAll(juce::Colour(0xff101012u));
        g.drawImageAt(sequencerImage, 0, 0);
        g.drawImageAt(gateImage, 940 + kGap, (600 - 310) / 2);
    }
    saveRendered(both, "editor/product-side-by-side.png");
    // Each window alone too, as the manual shows them.
    saveRendered(sequencerImage, "editor/product-sequencer.png");
    saveRendered(gateImage, "editor/product-gate.png");

    // Both windows in the sequencer's colour; the grid shows the gates' rows.
    const juce::Colour colour(linkLoad(block.slots[slot].colour));
    EXPECT_PIXEL(sequencerImage, 5, 300, colour);
    EXPECT_PIXEL(gateImage, 3, 150, colour);
    EXPECT_EQ(gatesOn(block, slot), 3);
    int cellPixels = 0;
    for (int y = 140; y < 570; y += 2)
        for (int x = 72; x < 930; x += 2)
            cellPixels += isNear(sequencerImage.getPixelAt(x, y), juce::Colour(0xff6e82dcu), 24) ? 1 : 0;
    EXPECT_GT(cellPixels, 1000) << "no gate row plays in the grid";
}

// A minute of playback, in simulated time, with "Auto Randomize" on and both
// editors open: the rows are drawn anew every pattern cycle, and none of it
// tells a host that the project changed.
TEST(MainEditorHosted, AMinuteOfAutoRandomizedPlaybackTellsTheHostNothing)
{
    ignoreErrorsOfTheVirtualDisplay();
    const auto& block = *getLinkContext().block;
    Product product;
    product.load();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto& sequencer = product.sequencer;
    auto& gates = product.gates;
    const int slot = product.slot;

    // "Auto Randomize" on, as a saved project brings it.
    std::unique_ptr<juce::XmlElement> hostXml;
    auto state = componentStateXml(*sequencer.plugin.instance, &hostXml);
    ASSERT_NE(state, nullptr);
    for (auto* param : state->getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == "autoRandomize")
            param->setAttribute("value", 1.0);
    const auto project = hostStateWithComponent(*hostXml, *state);
    sequencer.plugin.instance->setStateInformation(project.getData(), static_cast<int>(project.getSize()));

    HostWindow sequencerWindow(*sequencer.plugin.instance, "Corvane Free", { 0, 0 });
    HostWindow gateWindow(*gates[0].plugin.instance, "Corvane Gate", { 0, 660 });
    ASSERT_TRUE(pumpUntil(
        [&] { return sequencerWindow.showsPluginWindowOf(940, 600) && gateWindow.showsPluginWindowOf(480, 310); },
        3000));
    pumpMessages(400);

    std::array<HostNotices, 4> hosts; // a hosted plug-in's "set dirty" arrives as a non-parameter change
    sequencer.plugin.instance->addListener(&hosts[0]);
    for (int g = 0; g < 3; ++g)
        gates[static_cast<std::size_t>(g)].plugin.instance->addListener(&hosts[static_cast<std::size_t>(g) + 1]);

    // A gate that assigned itself tells its host once its assignment has
    // stood for the take-over window (10 s from its creation, on the wall
    // clock), and whether a gate or the sequencer's first ticks assigned it
    // is a race between the modules' threads. So the gates take each
    // other's rows, as a gate editor's swap makes them do: each follows on
    // its next tick, which ends any automatic assignment and tells its host
    // once. With the editors open the modules' timers run on this thread,
    // so none ticks between the listening and the move.
    {
        std::vector<std::pair<int, int>> entryRows; // (gate entry, row)
        for (int e = 0; e < kNumGateEntries; ++e)
            if (linkLoad(block.gates[e].inUse) != 0 && linkLoad(block.gates[e].slotIndex) == slot)
                entryRows.emplace_back(e, linkLoad(block.gates[e].rowIndex));
        ASSERT_EQ(entryRows.size(), 3u);
        for (std::size_t e = 0; e < entryRows.size(); ++e)
            ASSERT_TRUE(
                assignGate(getLinkContext(), entryRows[e].first, slot, entryRows[(e + 1) % entryRows.size()].second));
    }
    ASSERT_TRUE(pumpUntil(
        [&] { return hosts[1].stateChanges != 0 && hosts[2].stateChanges != 0 && hosts[3].stateChanges != 0; }, 5000))
        << "each gate tells its host of its new row";
    pumpMessages(300); // a few more of the modules' ticks
    for (std::size_t h = 0; h < hosts.size(); ++h)
        EXPECT_EQ(hosts[h].stateChanges, h == 0 ? 0 : 1) << (h == 0 ? "the sequencer" : "a gate") << ", at the move";
    for (auto& host : hosts)
        host.stateChanges = 0;

    // 60 s of blocks; the message loop runs between them, its timers ticking
    // in real time (a few seconds of it).
    constexpr int kBlocks = static_cast<int>(60.0 * kSampleRate) / kBlockSize;
    const auto firstCycle = linkLoad(block.slots[slot].currentCycle);
    juce::Array<juce::String> cycleShapes; // which gate is open at each block of a cycle
    juce::String shape;
    juce::MidiBuffer midi;
    auto cycle = firstCycle;
    for (int i = 0; i < kBlocks; ++i)
    {
        sequencer.process();
        for (auto& gate : gates)
        {
            for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(gate.buffer.getWritePointer(c), 1.0f, kBlockSize);
            gate.plugin.instance->processBlock(gate.buffer, midi);
            gate.playHead.advance(kBlockSize, kSampleRate);
            shape << (gate.buffer.getSample(0, kBlockSize / 2) > 0.5f ? "1" : "0");
        }
        if (const auto now = linkLoad(block.slots[slot].currentCycle); now != cycle)
        {
            cycleShapes.add(shape);
            shape.clear();
            cycle = now;
        }
        if (i % 16 == 0)
            pumpMessages(5);
    }
    pumpMessages(200);

    EXPECT_GE(cycle - firstCycle, 25) << "pattern cycles played";
    cycleShapes.removeRange(0, 1); // the first, entered part way
    cycleShapes.removeLast();
    int redrawn = 0;
    for (int c = 1; c < cycleShapes.size(); ++c)
        redrawn += cycleShapes[c] != cycleShapes[c - 1] ? 1 : 0;
    EXPECT_GE(redrawn, cycleShapes.size() / 2) << "the rows are drawn anew each cycle";

    for (std::size_t h = 0; h < hosts.size(); ++h)
        EXPECT_EQ(hosts[h].stateChanges, 0) << (h == 0 ? "the sequencer" : "a gate");

    sequencer.plugin.instance->removeListener(&hosts[0]);
    for (int g = 0; g < 3; ++g)
        gates[static_cast<std::size_t>(g)].plugin.instance->removeListener(&hosts[static_cast<std::size_t>(g) + 1]);
}
