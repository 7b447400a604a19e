// Both built modules' editors opened through JUCE's VST3 hosting in a
// top-level window under Wine, and what the display shows of them saved as
// PNG files in rendered/windows of the build folder, to be looked at beside
// the Linux renders. The plug-in draws into its own child window, which no
// snapshot of the host's components holds: the pixels are read back from the
// screen.

#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/NativeWindows.h"

#include <gtest/gtest.h>

namespace
{
// Distinct colours in the image, up to `enough`: a window that shows nothing
// but one fill has one or two.
int distinctColours(const juce::Image& image, int enough)
{
    juce::SortedSet<juce::uint32> seen;
    for (int y = 0; y < image.getHeight() && seen.size() < enough; y += 3)
        for (int x = 0; x < image.getWidth() && seen.size() < enough; x += 3)
            seen.add(image.getPixelAt(x, y).getARGB());
    return seen.size();
}

struct Case
{
    const char* bundle;
    const char* file;
    int width;
    int height;
};
} // namespace

TEST(WindowsEditorRenders, BothEditorsShowInAWineWindowAtTheirSizes)
{
    const juce::File folder(CORVANE_RENDERED_DIR);
    ASSERT_TRUE(folder.createDirectory());

    for (const auto& c : { Case { CORVANE_FREE_VST3_PATH, "corvane-free-editor.png", 940, 600 },
                           Case { CORVANE_GATE_VST3_PATH, "corvane-gate-editor.png", 480, 310 } })
    {
        auto hosted = loadVst3(c.bundle);
        ASSERT_NE(hosted.instance, nullptr) << hosted.error;
        std::unique_ptr<juce::AudioProcessorEditor> editor(hosted.instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << c.file;
        EXPECT_EQ(editor->getWidth(), c.width) << c.file;
        EXPECT_EQ(editor->getHeight(), c.height) << c.file;

        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible(true);
        editor->toFront(false);
        ASSERT_TRUE(pumpUntil([&] { return editor->isShowing() && editor->getPeer() != nullptr; }, 5000));

        // The plug-in's window opens and paints, however long that takes;
        // the picture is taken a little later, its fonts loaded.
        auto* window = editor->getPeer()->getNativeHandle();
        juce::Image image;
        EXPECT_TRUE(pumpUntil([&] {
            image = grabWindow(window);
            return image.isValid() && distinctColours(image, 64) > 32;
        })) << c.file
            << ": the window shows the editor's drawing";
        pumpMessages(500);
        image = grabWindow(window);
        ASSERT_TRUE(image.isValid()) << c.file;
        EXPECT_EQ(image.getWidth(), c.width) << c.file;
        EXPECT_EQ(image.getHeight(), c.height) << c.file;
        EXPECT_GT(distinctColours(image, 64), 32) << c.file << ": the window shows the editor's drawing";

        const auto file = folder.getChildFile(c.file);
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

        editor.reset();
        pumpMessages(200);
        hosted.instance.reset();
        pumpMessages(200);
    }
}
