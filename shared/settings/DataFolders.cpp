/*
 * Finds the per-user data folders under the roaming application-data folder and moves an older
 * folder layout into them, once per module. Each edition accessor first runs the one-time
 * migration, then builds the vendor and edition path and creates the folder. The migration returns
 * early when no old source exists. Otherwise it waits up to 3 s for an inter-process lock but goes
 * on either way, moves single files only where nothing sits at the target, and merges the presets
 * folder. It then prunes the old folders that are now empty. Any source whose path passes through
 * a symbolic link below the application-data folder is skipped.
 */
#include "DataFolders.h"

#include "platform/AppDataFolder.h"

#include <mutex>

namespace
{
const char* const kVendorFolder = "Velmora Audio";
const char* const kMigrationLockName = "VelmoraAudio-Corvane-folders";
// After this many milliseconds the migration goes ahead without the lock.
constexpr int kMigrationLockWaitMillis = 3000;

bool isEmptyPath(const juce::File& file) { return file.getFullPathName().isEmpty(); }

// True when the file, or any folder between it and `root`, is a symbolic
// link: such a path may lead outside the folders being migrated.
bool passesThroughLink(const juce::File& file, const juce::File& root)
{
    // Walks upward and stops at `root` or once the path is no longer inside it, so `root` and its
    // ancestors are never tested. For example, appData/Old/Data/x checks x, Data and Old, but not
    // appData.
    for (auto f = file; f != root && f.isAChildOf(root); f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return true;
    return false;
}

bool isRealFolder(const juce::File& folder) { return folder.isDirectory() && ! folder.isSymbolicLink(); }

// Move, else copy and delete the source only when the copy is whole.
void moveOrCopy(const juce::File& source, const juce::File& target)
{
    target.getParentDirectory().createDirectory();
    // When the move succeeds, the copy is never tried. When both fail, the source stays where it
    // is.
    if (! source.moveFileTo(target) && source.copyFileTo(target))
        source.deleteFile();
}

juce::File dataFolder(const char* edition)
{
    // The migration runs before the folder is built, so the returned folder already holds any
    // files that were moved.
    runFolderMigrationOnce();

    const auto appData = getAppDataFolder();
    if (isEmptyPath(appData))
        return {};

    const auto folder = appData.getChildFile(kVendorFolder).getChildFile(edition);
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
} // namespace

juce::File getAppDataFolder() { return platform::getRoamingAppDataFolder(); }

void moveFileIfMissing(const juce::File& source, const juce::File& target)
{
    if (isEmptyPath(source) || isEmptyPath(target) || source.isSymbolicLink() || ! source.existsAsFile())
        return;

    // An existing target (or a dangling link there) is never replaced.
    if (target.exists() || target.isSymbolicLink())
        return;

    moveOrCopy(source, target);
}

void removeEmptyFolders(const juce::File& folder, bool recurse)
{
    if (! isRealFolder(folder))
        return;

    // Goes depth-first, so a parent left empty once its children are removed can itself be removed
    // in the same call. Linked subfolders are not listed, and the recursive call's own check
    // refuses them.
    if (recurse)
        for (const auto& child :
             folder.findChildFiles(juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
            removeEmptyFolders(child, true);

    folder.getChildFile(".DS_Store").deleteFile();

    if (folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();
}

void mergeFolderInto(const juce::File& source, const juce::File& target)
{
    if (! isRealFolder(source) || isEmptyPath(target))
        return;

    // When nothing is at the target, the whole folder is moved in one step. If that move fails,
    // the code falls through to merging file by file, and moveOrCopy creates each parent folder as
    // needed.
    if (! target.exists() && ! target.isSymbolicLink())
    {
        target.getParentDirectory().createDirectory();
        if (source.moveFileTo(target))
            return;
    }

    for (const auto& file : source.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        // A file under a linked subfolder is skipped, because its relative path could lead outside
        // the source.
        if (passesThroughLink(file, source))
            continue;

        // Keeps the subfolder structure: source/Drums/a becomes target/Drums/a.
        const auto targetFile = target.getChildFile(file.getRelativePathFrom(source));
        if (! targetFile.exists() && ! targetFile.isSymbolicLink())
            moveOrCopy(file, targetFile);
    }

    // Files that collided keep their folders in the source alive; only empty branches go.
    removeEmptyFolders(source, true);
}

void migrateLegacyFolders()
{
    const auto appData = getAppDataFolder();
    if (isEmptyPath(appData))
        return;

    const auto old = appData.getChildFile("Corvane");
    const auto oldFree = appData.getChildFile("CorvaneFree");
    const auto oldData = old.getChildFile("Data");
    const auto oldPresets = old.getChildFile("Presets");
    const auto oldPreferences = old.getChildFile("preferences.xml");
    const auto oldFreeData = oldFree.getChildFile("Data");

    // Sources reached through a symbolic link are left where they are.
    auto usable = [&](const juce::File& f) { return ! passesThroughLink(f, appData); };

    // The old free-edition folder counts as work only as a whole folder, but only its settings
    // file is moved.
    const bool anythingToMove = (usable(oldData) && oldData.isDirectory())
        || (usable(oldPresets) && oldPresets.isDirectory()) || (usable(oldPreferences) && oldPreferences.existsAsFile())
        || (usable(oldFree) && oldFree.isDirectory());
    if (! anythingToMove)
        return;

    // Runs even without the lock: every step below is safe to repeat.
    juce::InterProcessLock lock(kMigrationLockName);
    // Returns false when the wait times out; the steps still run, and exit is called only when the
    // lock was entered.
    const bool locked = lock.enter(kMigrationLockWaitMillis);

    const auto vendor = appData.getChildFile(kVendorFolder);
    const auto oldSettings = oldData.getChildFile("Corvane.settings");
    const auto oldFreeSettings = oldFreeData.getChildFile("CorvaneFree.settings");

    // The four moves are independent, so one that is skipped or fails does not stop the others.
    // Settings and presets go to one edition folder, and preferences go to the gate's folder.
    if (usable(oldSettings))
        moveFileIfMissing(oldSettings, vendor.getChildFile("Corvane").getChildFile("Corvane.settings"));
    if (usable(oldPresets))
        mergeFolderInto(oldPresets, vendor.getChildFile("Corvane").getChildFile("Presets"));
    if (usable(oldPreferences))
        moveFileIfMissing(oldPreferences, vendor.getChildFile("Corvane Gate").getChildFile("preferences.xml"));
    if (usable(oldFreeSettings))
        moveFileIfMissing(oldFreeSettings, vendor.getChildFile("Corvane Free").getChildFile("CorvaneFree.settings"));

    // Each Data subfolder comes before its parent, so the parent can be empty by the time it is
    // checked. Because this is not recursive, any other subfolder keeps its parent in place.
    for (const auto& folder : { oldData, old, oldFreeData, oldFree })
        if (usable(folder))
            removeEmptyFolders(folder, false);

    if (locked)
        lock.exit();
}

void runFolderMigrationOnce()
{
    static std::once_flag once;
    // The lambda catches everything, so call_once completes and sets the flag; a failed migration
    // is not retried within this module.
    std::call_once(once, [] {
        try
        {
            migrateLegacyFolders();
        }
        catch (...)
        {
            // A migration that fails leaves the old files where they are.
        }
    });
}

juce::File getEditionDataFolder() { return dataFolder("Corvane Free"); }

juce::File getGateDataFolder() { return dataFolder("Corvane Gate"); }
