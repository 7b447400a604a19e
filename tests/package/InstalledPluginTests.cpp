// Both plug-ins as a release installs them, loaded from the folder where the
// Windows installer or the Linux package put them, as a host finds them:
// they say the project's version, play together in the tests' VST3 host, and
// the sequencer's Options menu opens the installed manual.
//
// The package tests (tests/package/check-*) run these on an installed
// release, with:
//   CORVANE_INSTALLED_VST3    the folder holding both installed bundles;
//   CORVANE_INSTALLED_MANUAL  the installed manual's path, as the sequencer
//                             hands it to the desktop's opener;
//   CORVANE_OPENED_RECORD     the file into which the opener's stand-in
//                             writes what it is given to open (UTF-8 on
//                             Linux, UTF-16 on Windows);
//   CORVANE_MANUAL_TEXT       the manual's text, as pdftotext reads it.

#include "support/HostedPlugin.h"
#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"
#include "support/NativeWindows.h"
#include "support/SharedBlockProbe.h"
#include "support/Vst3Host.h"

#include "shared/link/LinkContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include "support/VirtualDisplay.h"
#endif

namespace
{
juce::String environment(const char* name)
{
    const auto value = juce::SystemStats::getEnvironmentVariable(name, {});
    EXPECT_TRUE(value.isNotEmpty()) << name << " names nothing: the package tests set it";
    return value;
}

juce::File installedBundle(const char* name)
{
    return juce::File(environment("CORVANE_INSTALLED_VST3")).getChildFile(name);
}

// Where the sequencer's window puts its "Options" button at its first size,
// 940 x 600: the button's centre.
const juce::Point<int> kOptionsButtonCentre { 874, 29 };

// A host's window holding a plug-in's editor, on the display.
struct PluginWindow
{
    juce::DocumentWindow window { "Corvane Free", juce::Colours::black, 0 };
    juce::AudioProcessorEditor* editor = nullptr;

    explicit PluginWindow(juce::AudioPluginInstance& plugin)
    {
        editor = plugin.createEditorIfNeeded();
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar(false);
        window.setContentOwned(editor, true);
        window.setTopLeftPosition({ 20, 20 });
        window.setVisible(true);
        pumpUntil([this] { return window.getPeer() != nullptr && editor->isShowing(); }, 30000);
    }

    // JUCE's embedding of the plug-in's window queues calls to itself on the
    // message loop: they run before the window goes.
    ~PluginWindow() { pumpMessages(200); }

    PluginWindow(const PluginWindow&) = delete;
    PluginWindow& operator=(const PluginWindow&) = delete;

    juce::Point<int> inWindow(juce::Point<int> inEditor) const { return window.getLocalPoint(editor, inEditor); }

    void* nativeWindow() const { return window.getPeer()->getNativeHandle(); }

    // The plug-in's own window is there, inside the host's (on Linux it also
    // shows what it draws around the point: more than a fill).
    bool showsPluginWindowAt(juce::Point<int> inEditor) const
    {
        if (windowAt(nativeWindow(), inWindow(inEditor)).first == nativeWindow())
            return false;
#if defined(_WIN32)
        return true;
#else
        const auto shown = grabWindow(nativeWindow());
        if (! shown.isValid())
            return false;
        std::set<juce::uint32> colours;
        const auto area = juce::Rectangle<int>(40, 20).withCentre(inWindow(inEditor));
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert(shown.getPixelAt(x, y).getARGB());
        return colours.size() > 2;
#endif
    }

    // A click as the window system delivers one: to the innermost window
    // there, in its coordinates.
    void click(juce::Point<int> inEditor) const
    {
        const auto [target, position] = windowAt(nativeWindow(), inWindow(inEditor));
        sendClickToWindow(target, position);
    }
};

// Each test loads the modules, whose windowing meets a display without a
// window manager: its X errors are ignored from the start, before a module's
// own windowing starts (the modules install no handler of their own).
class InstalledPlugins : public testing::Test
{
protected:
    void SetUp() override
    {
#if ! defined(_WIN32)
        ignoreErrorsOfTheVirtualDisplay();
#endif
    }
};

// What the desktop's opener was given so far.
juce::String openedSoFar(const juce::File& record)
{
    juce::MemoryBlock bytes;
    if (! record.loadFileAsData(bytes))
        return {};
#if defined(_WIN32)
    return juce::String(juce::CharPointer_UTF16(static_cast<const juce::CharPointer_UTF16::CharType*>(bytes.getData())),
                        bytes.getSize() / sizeof(juce::CharPointer_UTF16::CharType));
#else
    return bytes.toString();
#endif
}
} // namespace

TEST_F(InstalledPlugins, SayTheProjectsVersion)
{
    for (const char* name : { "Corvane Free.vst3", "Corvane Gate.vst3" })
    {
        const auto bundle = installedBundle(name);
        auto hosted = loadVst3(bundle.getFullPathName());
        ASSERT_NE(hosted.description, nullptr) << hosted.error;
        EXPECT_EQ(hosted.description->version, CORVANE_VERSION) << name;
        EXPECT_EQ(hosted.description->manufacturerName, "Velmora Audio") << name;

#if defined(_WIN32)
        // The module's version resource, as Windows' file properties show it.
        const auto module = bundle.getChildFile("Contents/x86_64-win").getChildFile(name).getFullPathName();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(module.toWideCharPointer(), &ignored);
        ASSERT_GT(size, 0u) << module << " has no version resource";
        juce::HeapBlock<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoW(module.toWideCharPointer(), 0, size, data.get()));
        const auto text = [&](const wchar_t* key) {
            wchar_t* value = nullptr;
            UINT length = 0;
            const auto path = juce::String("\\StringFileInfo\\040904B0\\") + key;
            return VerQueryValueW(data.get(), path.toWideCharPointer(), reinterpret_cast<void**>(&value), &length)
                    && value != nullptr
                ? juce::String(value)
                : juce::String();
        };
        const auto product = juce::File(name).getFileNameWithoutExtension();
        EXPECT_EQ(text(L"CompanyName"), "Velmora Audio");
        EXPECT_EQ(text(L"ProductName"), product);
        EXPECT_EQ(text(L"FileVersion"), CORVANE_VERSION);
        EXPECT_EQ(text(L"ProductVersion"), CORVANE_VERSION);
        EXPECT_EQ(text(L"OriginalFilename"), juce::String(name));
        EXPECT_TRUE(text(L"LegalCopyright").contains("Velmora Audio")) << text(L"LegalCopyright");

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr);
        const auto fixedVersion = juce::String(HIWORD(fixed->dwFileVersionMS)) + "."
            + juce::String(LOWORD(fixed->dwFileVersionMS)) + "." + juce::String(HIWORD(fixed->dwFileVersionLS));
        EXPECT_EQ(fixedVersion, CORVANE_VERSION);
#endif
    }
}

// Every parameter a host is shown, by the module itself through the VST3
// interfaces, is named in the manual's text: its lines and the table's cells
// wrap anywhere, so white space counts as one space.
TEST_F(InstalledPlugins, EveryParameterTheyReportIsNamedInTheManual)
{
    const auto words = [](const juce::String& text) {
        return juce::StringArray::fromTokens(text, " \t\r\n\f", {}).joinIntoString(" ");
    };
    const auto manual = words(juce::File(environment("CORVANE_MANUAL_TEXT")).loadFileAsString());
    ASSERT_TRUE(manual.isNotEmpty()) << "the manual has no text";

    Vst3Host host;
    for (const char* name : { "Corvane Free.vst3", "Corvane Gate.vst3" })
    {
        auto* plugin = addPlugin(host, installedBundle(name).getFullPathName().toRawUTF8());
        ASSERT_NE(plugin, nullptr);
        auto& controller = plugin->controller();
        EXPECT_GT(controller.getParameterCount(), 0) << name;
        for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            ASSERT_EQ(controller.getParameterInfo(i, info), Steinberg::kResultOk);
            const auto title = words(juce::String(
                juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title))));
            EXPECT_TRUE(manual.contains(title))
                << name << " reports the parameter \"" << title << "\", which the manual does not name";
        }
        host.remove(*plugin);
    }
}

TEST_F(InstalledPlugins, TheSequencerAndAGatePlayTogetherInTheHostDouble)
{
    preferAutoAssign();
    auto& context = getLinkContext();
    ASSERT_NE(context.block, nullptr);

    Vst3Host host;
    auto* sequencer = addPlugin(host, installedBundle("Corvane Free.vst3").getFullPathName().toRawUTF8());
    auto* gate = addPlugin(host, installedBundle("Corvane Gate.vst3").getFullPathName().toRawUTF8());
    ASSERT_TRUE(sequencer != nullptr && gate != nullptr);
    EXPECT_EQ(sequencer->name(), "Corvane Free");
    EXPECT_EQ(gate->name(), "Corvane Gate");

    host.prepare(Vst3PluginInstance::BusActivation::defaultActiveOnly);
    host.run(20);

    const int slot = firstClaimedSlot(*context.block);
    ASSERT_GE(slot, 0) << "the installed sequencer claimed no slot";
    EXPECT_EQ(waitForRows(*context.block, slot, { gate }), std::vector<int> { 0 })
        << "the installed gate joined the installed sequencer's first row";

    host.run(20);
    for (const float sample : gate->recordedOutput(0))
        ASSERT_TRUE(sample >= 0.0f && sample <= 1.0f) << "a gate's output of a constant 1.0 is its gain";

    host.remove(*gate);
    host.remove(*sequencer);
}

TEST_F(InstalledPlugins, TheSequencersOptionsMenuOpensTheInstalledManual)
{
    const juce::File record(environment("CORVANE_OPENED_RECORD"));
    const auto manual = environment("CORVANE_INSTALLED_MANUAL");
    record.deleteFile();

    auto hosted = loadVst3(installedBundle("Corvane Free.vst3").getFullPathName());
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    {
        PluginWindow window(*hosted.instance);
        ASSERT_NE(window.editor, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return window.showsPluginWindowAt(kOptionsButtonCentre); }, 30000))
            << "the plug-in's own window did not open inside the host's";

        // "Options" opens the menu, a window of its own. A click that comes
        // while the plug-in's window is still being put into the host's may
        // go unseen: it is clicked again until the menu is there.
        const auto before = topLevelWindows();
        void* menu = nullptr;
        const auto menuOpened = [&] {
            for (auto* shown : topLevelWindows())
                if (std::find(before.begin(), before.end(), shown) == before.end())
                    menu = shown;
            return menu != nullptr;
        };
        for (int click = 0; click < 6 && ! menuOpened(); ++click)
        {
            window.click(kOptionsButtonCentre);
            pumpUntil(menuOpened, 5000);
        }
        ASSERT_NE(menu, nullptr) << "no menu opened";

        // From the bottom of the menu, the keys skip items that are greyed
        // out: "About...", then "Manual" when it is enabled, else "Upgrade to
        // Corvane...", whose web page the opener would be given instead.
        sendKeyToWindow(menu, XK_Up);
        sendKeyToWindow(menu, XK_Up);
        sendKeyToWindow(menu, XK_Return);
        // The opener is a program of its own, which Wine may take seconds to start.
        EXPECT_TRUE(pumpUntil([&] { return openedSoFar(record).isNotEmpty(); }, 60000)) << "nothing was opened";
        EXPECT_TRUE(openedSoFar(record).contains(manual))
            << "the Options menu opened \"" << openedSoFar(record) << "\", not the manual " << manual;
    }
    hosted.instance.reset();
    pumpMessages(200);
}
