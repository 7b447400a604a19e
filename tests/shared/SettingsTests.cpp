/*
 * Tests the code that places settings on disk against a scratch config home. It covers moving the
 * old per-edition folders into the vendor folder, pruning empty folders, resolving the edition and
 * gate folders, and reading and writing gate preferences and plug-in settings. The Folders fixture
 * makes a fresh temporary home for each test and names the old and new locations. put and link
 * build trees on disk, and listTree snapshots one so that a repeated migration can be compared
 * with the first. ScopedEnvironment sets or clears an environment variable for one test and
 * restores it afterwards, so a run with no config folder at all can be tried.
 */
#include "shared/link/LinkContext.h"
#include "shared/settings/DataFolders.h"
#include "shared/settings/GatePreferences.h"
#include "shared/settings/PluginSettings.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
// Writes text to a file, creating its parent folder first; a failed ASSERT here ends only this
// helper, not the calling test.
void put(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}

// Makes a symbolic link with POSIX symlink, which returns 0 on success; the parent folder is
// created first so the link path can be made.
void link(const juce::File& linkFile, const juce::File& target)
{
    ASSERT_TRUE(linkFile.getParentDirectory().createDirectory());
    ASSERT_EQ(symlink(target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
}

// Every path below a folder with its contents, to see that a second run
// changes nothing.
juce::StringArray listTree(const juce::File& root)
{
    juce::StringArray paths;
    // FollowSymlinks::no keeps the walk from listing anything through a link, and each file's
    // entry carries its contents, so a changed file also shows as a difference.
    for (const auto& f :
         root.findChildFiles(juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        paths.add(f.getRelativePathFrom(root) + (f.existsAsFile() ? "=" + f.loadFileAsString() : ""));
    // The walk's order is not fixed, so two listings compare equal only once both are sorted.
    paths.sort(false);
    return paths;
}

struct ScopedEnvironment
{
    // The old value is copied before setenv or unsetenv runs, because the pointer getenv returned
    // may not stay valid after them; a null value unsets the variable.
    ScopedEnvironment(const char* n, const char* value) : name(n)
    {
        if (const char* old = std::getenv(n))
            previous = old;
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    // A variable that had no value before is unset again rather than left set to an empty string.
    ~ScopedEnvironment()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

    // Holds the caller's pointer, so the name must outlive this object, as the string literals
    // used here do.
    const char* name;
    std::optional<std::string> previous;
};

// appData is the temporary home; old and oldFree are the legacy folders, and vendor is the parent
// of the new ones.
struct Folders : testing::Test
{
    ScopedTempConfigHome home;
    juce::File appData = home.folder();
    juce::File old = appData.getChildFile("Corvane");
    juce::File oldFree = appData.getChildFile("CorvaneFree");
    juce::File vendor = appData.getChildFile("Velmora Audio");
};
} // namespace

// The settings file leaves its Data folder and lands directly in the edition folder, Presets keeps
// its subfolders, and preferences.xml goes to the gate folder. The old folders, then holding only
// a .DS_Store, are deleted, and a second run leaves the full listing unchanged.
TEST_F(Folders, MigrationMovesTheOldLayoutOnceAndRemovesItsFolders)
{
    put(old.getChildFile("Data/Corvane.settings"), "settings");
    put(old.getChildFile("Data/.DS_Store"), "finder");
    put(old.getChildFile("Presets/a.xml"), "a");
    put(old.getChildFile("Presets/sub/b.xml"), "b");
    put(old.getChildFile("preferences.xml"), "prefs");
    put(oldFree.getChildFile("Data/CorvaneFree.settings"), "free");

    migrateLegacyFolders();

    EXPECT_EQ(vendor.getChildFile("Corvane/Corvane.settings").loadFileAsString(), "settings");
    EXPECT_EQ(vendor.getChildFile("Corvane/Presets/a.xml").loadFileAsString(), "a");
    EXPECT_EQ(vendor.getChildFile("Corvane/Presets/sub/b.xml").loadFileAsString(), "b");
    EXPECT_EQ(vendor.getChildFile("Corvane Gate/preferences.xml").loadFileAsString(), "prefs");
    EXPECT_EQ(vendor.getChildFile("Corvane Free/CorvaneFree.settings").loadFileAsString(), "free");
    EXPECT_FALSE(old.exists()) << "emptied, \".DS_Store\" included";
    EXPECT_FALSE(oldFree.exists());

    const auto after = listTree(appData);
    migrateLegacyFolders();
    EXPECT_EQ(listTree(appData), after);
}

// Where a target already exists, the new file wins and the old one stays put. c.xml has no
// counterpart, so it still moves, and the old folders survive only because of the colliding files.
TEST_F(Folders, MigrationNeverOverwritesAndLeavesCollidingFilesBehind)
{
    put(old.getChildFile("Data/Corvane.settings"), "old settings");
    put(old.getChildFile("Presets/a.xml"), "old a");
    put(old.getChildFile("Presets/c.xml"), "c");
    put(old.getChildFile("preferences.xml"), "old prefs");
    put(oldFree.getChildFile("Data/CorvaneFree.settings"), "old free");

    put(vendor.getChildFile("Corvane/Corvane.settings"), "new settings");
    put(vendor.getChildFile("Corvane/Presets/a.xml"), "new a");
    put(vendor.getChildFile("Corvane Gate/preferences.xml"), "new prefs");
    put(vendor.getChildFile("Corvane Free/CorvaneFree.settings"), "new free");

    migrateLegacyFolders();

    EXPECT_EQ(vendor.getChildFile("Corvane/Corvane.settings").loadFileAsString(), "new settings");
    EXPECT_EQ(vendor.getChildFile("Corvane/Presets/a.xml").loadFileAsString(), "new a");
    EXPECT_EQ(vendor.getChildFile("Corvane/Presets/c.xml").loadFileAsString(), "c") << "merged";
    EXPECT_EQ(vendor.getChildFile("Corvane Gate/preferences.xml").loadFileAsString(), "new prefs");
    EXPECT_EQ(vendor.getChildFile("Corvane Free/CorvaneFree.settings").loadFileAsString(), "new free");

    EXPECT_EQ(old.getChildFile("Data/Corvane.settings").loadFileAsString(), "old settings");
    EXPECT_EQ(old.getChildFile("Presets/a.xml").loadFileAsString(), "old a");
    EXPECT_FALSE(old.getChildFile("Presets/c.xml").exists());
    EXPECT_EQ(old.getChildFile("preferences.xml").loadFileAsString(), "old prefs");
    EXPECT_EQ(oldFree.getChildFile("Data/CorvaneFree.settings").loadFileAsString(), "old free");
}

// The second argument asks for recursion. A folder holding only .DS_Store counts as empty, and
// deep goes once er is gone, but any other hidden file keeps its folder, and root itself stays.
TEST_F(Folders, EmptyFoldersGoWithTheirDsStoreButNotWithOtherHiddenFiles)
{
    const auto root = appData.getChildFile("tree");
    put(root.getChildFile("empty/.DS_Store"), "x");
    put(root.getChildFile("deep/er/.DS_Store"), "x");
    put(root.getChildFile("kept/.hidden"), "x");

    removeEmptyFolders(root, false);
    EXPECT_TRUE(root.getChildFile("empty").isDirectory()) << "no recursion asked";

    removeEmptyFolders(root, true);
    EXPECT_FALSE(root.getChildFile("empty").exists());
    EXPECT_FALSE(root.getChildFile("deep").exists());
    EXPECT_TRUE(root.getChildFile("kept/.hidden").existsAsFile());
    EXPECT_TRUE(root.isDirectory());
}

// Links inside the old folders may point anywhere; the migration moves,
// copies and deletes nothing behind them.
TEST_F(Folders, MigrationNeverFollowsSymbolicLinks)
{
    // outside is reachable from the old folders only through links, so whatever migration does to
    // it would have to go through one.
    const auto outside = appData.getChildFile("outside");
    put(outside.getChildFile("secret.xml"), "secret");
    put(outside.getChildFile("Corvane.settings"), "elsewhere");
    put(outside.getChildFile("only/.DS_Store"), "x");
    put(outside.getChildFile("single.xml"), "single");

    link(old.getChildFile("Presets/linked"), outside);
    link(old.getChildFile("Presets/link.xml"), outside.getChildFile("single.xml"));
    link(old.getChildFile("Presets/emptyLink"), outside.getChildFile("only"));
    put(old.getChildFile("Presets/real.xml"), "real");
    put(vendor.getChildFile("Corvane/Presets/existing.xml"), "existing"); // merge file by file
    // Data and the whole free-edition folder are links themselves, so the settings files they lead
    // to must not be taken.
    link(old.getChildFile("Data"), outside);
    link(oldFree, outside);
    link(old.getChildFile("preferences.xml"), outside.getChildFile("single.xml"));

    migrateLegacyFolders();

    // Of all the presets, only the real file arrives; both links are left out of the merge.
    EXPECT_EQ(vendor.getChildFile("Corvane/Presets/real.xml").loadFileAsString(), "real");
    EXPECT_FALSE(vendor.getChildFile("Corvane/Presets/linked").exists());
    EXPECT_FALSE(vendor.getChildFile("Corvane/Presets/link.xml").exists());
    EXPECT_FALSE(vendor.getChildFile("Corvane/Corvane.settings").exists());
    EXPECT_FALSE(vendor.getChildFile("Corvane Gate/preferences.xml").exists());
    EXPECT_FALSE(vendor.getChildFile("Corvane Free").exists());

    // outside lists five paths: its three files, the folder only, and only/.DS_Store. A move or
    // deletion made through any link would change that count, and the .DS_Store check shows
    // emptyLink's target was not pruned.
    EXPECT_EQ(listTree(outside).size(), 5) << listTree(outside).joinIntoString(", ");
    EXPECT_TRUE(outside.getChildFile("only/.DS_Store").existsAsFile());
    EXPECT_TRUE(old.getChildFile("Presets/link.xml").isSymbolicLink());
    EXPECT_TRUE(oldFree.isSymbolicLink());
}

// Calling the getters creates both folders; the edition folder resolves to the free edition's
// folder.
TEST_F(Folders, EditionFoldersAreCreatedInTheAppDataFolder)
{
    EXPECT_EQ(getAppDataFolder(), appData);
    EXPECT_EQ(getEditionDataFolder(), vendor.getChildFile("Corvane Free"));
    EXPECT_EQ(getGateDataFolder(), vendor.getChildFile("Corvane Gate"));
    EXPECT_TRUE(vendor.getChildFile("Corvane Free").isDirectory());
    EXPECT_TRUE(vendor.getChildFile("Corvane Gate").isDirectory());
}

// No home and no XDG_CONFIG_HOME: nothing is written anywhere, settings and
// preferences live in memory.
TEST(NoAppDataFolder, SettingsAndPreferencesStayInMemory)
{
    // With XDG_CONFIG_HOME unset and HOME at "/", getAppDataFolder yields an empty File; both
    // variables are restored when the test ends.
    ScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnvironment rootHome("HOME", "/");
    ASSERT_EQ(getAppDataFolder(), juce::File());

    migrateLegacyFolders();
    EXPECT_EQ(getEditionDataFolder(), juce::File());
    EXPECT_EQ(getGateDataFolder(), juce::File());

    PluginSettings settings;
    settings.setAntiClickFadeSamples(16);
    settings.setTooltipsEnabled(true);
    EXPECT_EQ(settings.getAntiClickFadeSamples(), 16);
    EXPECT_TRUE(settings.areTooltipsEnabled());
    // Values still round-trip in memory, but save reports false because there is nowhere to write.
    EXPECT_FALSE(settings.save());

    LinkContext context;
    context.muteWhenUnassigned = false;
    // Saving and then loading with no folder leaves the in-memory value false, so nothing was read
    // back from disk.
    saveGatePreferences(context);
    loadGatePreferences(context);
    EXPECT_FALSE(context.muteWhenUnassigned.load());

    // Nothing was created at the filesystem root under the vendor folder's name.
    EXPECT_FALSE(juce::File("/Velmora Audio").exists());
}

TEST_F(Folders, GatePreferencesReaderCases)
{
    struct Case
    {
        std::optional<juce::String> text; // none: no file
        bool autoAssign, mute;
    };
    // When the file parses, any root tag is read, and a missing attribute reads as true: case 2
    // gives autoAssign true, case 3 gives mute true. The text is read the way JUCE's
    // getBoolAttribute does, so " yes" and "T" are true while "no" and "false" are false. An
    // unparsable, empty or missing file leaves both at their preset false.
    const std::vector<Case> cases {
        { "<CorvanePreferences autoAssignNewSends=\"1\" muteWhenUnassigned=\"0\"/>", true, false },
        { "<Other muteWhenUnassigned=\"0\"/>", true, false },
        { "<CorvanePreferences autoAssignNewSends=\"0\"/>", false, true },
        { "<CorvanePreferences autoAssignNewSends=\" yes\" muteWhenUnassigned=\"no\"/>", true, false },
        { "<CorvanePreferences autoAssignNewSends=\"false\" muteWhenUnassigned=\"T\"/>", false, true },
        { "not <xml", false, false },
        { "", false, false },
        { std::nullopt, false, false },
    };

    const auto file = vendor.getChildFile("Corvane Gate/preferences.xml");
    for (const auto& c : cases)
    {
        // Clears the previous case's file so the no-file case really finds none.
        file.deleteFile();
        if (c.text)
            put(file, *c.text);

        LinkContext context;
        context.autoAssignNewSends = false; // unchanged unless the file says so
        context.muteWhenUnassigned = false;
        loadGatePreferences(context);
        EXPECT_EQ(context.autoAssignNewSends.load(), c.autoAssign) << c.text.value_or("(no file)");
        EXPECT_EQ(context.muteWhenUnassigned.load(), c.mute) << c.text.value_or("(no file)");
    }
}

TEST_F(Folders, GatePreferencesAreWrittenInJucesDefaultXmlFormat)
{
    LinkContext context;
    context.autoAssignNewSends = true;
    context.muteWhenUnassigned = false;
    saveGatePreferences(context);

    juce::MemoryBlock bytes;
    ASSERT_TRUE(vendor.getChildFile("Corvane Gate/preferences.xml").loadFileAsData(bytes));
    // Exact bytes of JUCE's default XML output: the declaration, a blank line, and CRLF line
    // endings.
    EXPECT_EQ(bytes.toString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "\r\n"
              "<CorvanePreferences autoAssignNewSends=\"1\" muteWhenUnassigned=\"0\"/>\r\n");

    LinkContext reread;
    loadGatePreferences(reread);
    EXPECT_TRUE(reread.autoAssignNewSends.load());
    EXPECT_FALSE(reread.muteWhenUnassigned.load());
}

TEST_F(Folders, SettingsDefaultsAndStoredValues)
{
    const auto file = vendor.getChildFile("Corvane Free/CorvaneFree.settings");
    {
        PluginSettings settings;
        // These are the defaults with no file; an unset tooltip choice reads as disabled.
        EXPECT_EQ(settings.getAntiClickFadeSamples(), 64);
        EXPECT_EQ(settings.getEditorWidth(), 940);
        EXPECT_EQ(settings.getEditorHeight(), 600);
        EXPECT_EQ(settings.getTooltipsChoice(), PluginSettings::TooltipsChoice::unset);
        EXPECT_FALSE(settings.areTooltipsEnabled());
        EXPECT_FALSE(file.exists());

        settings.setTooltipsEnabled(true);
        EXPECT_TRUE(file.existsAsFile()) << "the tooltip choice is saved at once";

        settings.setAntiClickFadeSamples(32);
        settings.setEditorSize(1200, 700);
    } // destroying the settings saves the rest

    PluginSettings reread;
    EXPECT_EQ(reread.getAntiClickFadeSamples(), 32);
    EXPECT_EQ(reread.getEditorWidth(), 1200);
    EXPECT_EQ(reread.getEditorHeight(), 700);
    EXPECT_TRUE(reread.areTooltipsEnabled());

    struct Case
    {
        const char* stored;
        PluginSettings::TooltipsChoice choice;
    };
    // Stored text is matched exactly and case-sensitively, so "Enabled" and "yes" read as unset.
    for (const auto& c : std::vector<Case> { { "enabled", PluginSettings::TooltipsChoice::enabled },
                                             { "disabled", PluginSettings::TooltipsChoice::disabled },
                                             { "Enabled", PluginSettings::TooltipsChoice::unset },
                                             { "yes", PluginSettings::TooltipsChoice::unset } })
    {
        // getFile exposes the underlying properties file, letting the test plant raw stored text.
        reread.getFile().setValue("tooltips", c.stored);
        EXPECT_EQ(reread.getTooltipsChoice(), c.choice) << c.stored;
        EXPECT_EQ(reread.areTooltipsEnabled(), c.choice == PluginSettings::TooltipsChoice::enabled) << c.stored;
    }

    reread.getFile().setValue("editorWidth", "wide");
    // A non-numeric width reads as 0, not as the 940 default.
    EXPECT_EQ(reread.getEditorWidth(), 0) << "not a number";
}
