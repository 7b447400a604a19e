/*
 * Tests the module-wide link context and the app-data folder. The link context must be a single
 * shared block with default preferences. removeStaleSharedMemoryFiles must delete only the shared
 * objects and link files of processes that are gone. The host process id must resolve to the test
 * runner. The roaming data folder must follow XDG_CONFIG_HOME and HOME. Some tests plant shared
 * objects, files or environment values, and they remove or restore them before returning.
 */
#include "platform/AppDataFolder.h"
#include "platform/Platform.h"
#include "shared/link/LinkContext.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The child exits at once and waitpid reaps it, so the returned id belonged to a real process that
// no longer exists.
std::uint32_t makeDeadProcessId()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

// Builds a shared object name carrying the given pid, so the test can plant objects under other
// processes' ids for the cleanup to judge.
std::string layoutObjectName(std::uint32_t pid) { return "CORVANE_SHARED_V39_P" + std::to_string(pid) + "_S48140"; }

// Exact, case-sensitive match against the platform's current list of shared memory objects.
bool objectExists(const std::string& name)
{
    for (const auto& n : platform::listSharedMemoryObjects())
        if (n == name)
            return true;
    return false;
}
} // namespace

TEST(LinkContext, ModuleContextIsAttachedOnceWithDefaultPreferences)
{
    auto& context = getLinkContext();
    // Two calls must yield the same object, so the context is one instance for the whole module.
    EXPECT_EQ(&context, &getLinkContext());
    ASSERT_NE(context.block, nullptr);
    EXPECT_EQ(context.block->magic, kLinkMagic);
    EXPECT_EQ(context.block->version, 39u);
    EXPECT_TRUE(objectExists(makeSharedObjectName(kSharedBlockTag)));
    EXPECT_TRUE(context.autoAssignNewSends.load());
    EXPECT_TRUE(context.muteWhenUnassigned.load());
}

TEST(LinkContext, StaleObjectsAndLinkFilesOfVanishedProcessesAreRemoved)
{
    ScopedTempConfigHome home;
    ASSERT_NE(getLinkContext().block, nullptr);
    const auto dead = makeDeadProcessId();
    const auto own = platform::currentProcessId();
    const std::uint32_t live = 1; // init always runs

    // Plants objects in the block's layout under both a dead id and a live id.
    for (auto pid : { dead, live })
    {
        auto* view = platform::openSharedMemory(layoutObjectName(pid), kSharedBlockSize);
        ASSERT_NE(view, nullptr);
    }
    // Same dead id but a different trailing size field: the cleanup must leave it alone even
    // though its process is gone.
    auto* otherSize = platform::openSharedMemory("CORVANE_SHARED_V39_P" + std::to_string(dead) + "_S1000", 4096);
    ASSERT_NE(otherSize, nullptr);

    const auto data = home.folder().getChildFile("Corvane").getChildFile("Data");
    ASSERT_TRUE(data.createDirectory());
    auto linkFile = [&](const juce::String& suffix) {
        return data.getChildFile("CorvaneSharedMemory_" + suffix + ".bin");
    };
    // The suffix "abc" holds no digits, so it parses as number 0 and is removed.
    for (const auto& suffix : { juce::String(dead), juce::String("abc"), juce::String(own), juce::String(live) })
        ASSERT_TRUE(linkFile(suffix).replaceWithText("x"));
    // A .bin file without the link-file prefix must not be touched.
    ASSERT_TRUE(data.getChildFile("unrelated.bin").replaceWithText("x"));

    removeStaleSharedMemoryFiles();

    EXPECT_FALSE(objectExists(layoutObjectName(dead)));
    EXPECT_TRUE(objectExists(layoutObjectName(live)));
    EXPECT_TRUE(objectExists(makeSharedObjectName(kSharedBlockTag))) << "never the own process's block";
    EXPECT_TRUE(objectExists("CORVANE_SHARED_V39_P" + std::to_string(dead) + "_S1000")) << "another layout";

    EXPECT_FALSE(linkFile(juce::String(dead)).exists());
    EXPECT_FALSE(linkFile("abc").exists()) << "no digits: number 0";
    EXPECT_TRUE(linkFile(juce::String(own)).exists());
    EXPECT_TRUE(linkFile(juce::String(live)).exists());
    EXPECT_TRUE(data.getChildFile("unrelated.bin").exists());

    // The planted objects that survive are removed by hand so later tests and runs don't find
    // them.
    platform::removeSharedMemory(layoutObjectName(live));
    platform::removeSharedMemory("CORVANE_SHARED_V39_P" + std::to_string(dead) + "_S1000");
}

TEST(LinkContext, HostProcessIsOwnProcessUnderATestRunner)
{
    EXPECT_EQ(findHostProcessId(), platform::currentProcessId());
}

TEST(AppDataFolder, FollowsConfigHomeAndNeverTheRoot)
{
    ScopedTempConfigHome home;
    EXPECT_EQ(platform::getRoamingAppDataFolder(), home.folder());

    // HOME is saved because the setenv calls below change it for the whole process.
    const juce::String savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "relative/path", 1); // not absolute: ignored
    setenv("HOME", "/", 1);
    // With the relative XDG path ignored and HOME at the root, the function must return an empty
    // File rather than a folder under /.
    EXPECT_EQ(platform::getRoamingAppDataFolder(), juce::File()) << "no home folder, no data folder";

    setenv("HOME", "/home/someone", 1);
    // XDG_CONFIG_HOME is still relative, so the folder falls back to HOME plus .config.
    EXPECT_EQ(platform::getRoamingAppDataFolder(), juce::File("/home/someone/.config"));
    setenv("HOME", savedHome.toRawUTF8(), 1);
}
