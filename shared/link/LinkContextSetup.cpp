#include "LinkContext.h"

#include "platform/AppDataFolder.h"
#include "platform/Platform.h"
#include "shared/settings/GatePreferences.h"

namespace
{
// Leading decimal digits of a text, 0 when there are none.
long long leadingNumber(const juce::String& text)
{
    long long value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0x7fffffffLL)
            return 0x7fffffffLL;
    }
    return value;
}

bool shouldRemoveForProcess(long long pid, std::uint32_t own, std::uint32_t host)
{
    if (pid == own || pid == host)
        return false;
    return pid < 1 || ! platform::isProcessRunning(static_cast<std::uint32_t>(pid));
}

void removeStaleLinkFiles(std::uint32_t own, std::uint32_t host)
{
    const auto appData = platform::getRoamingAppDataFolder();
    if (appData == juce::File())
        return;

    const auto folder = appData.getChildFile("Corvane").getChildFile("Data");
    if (! folder.isDirectory())
        return;

    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "CorvaneSharedMemory_*.bin",
                                                  juce::File::FollowSymlinks::no))
    {
        const auto number = leadingNumber(file.getFileNameWithoutExtension().fromFirstOccurrenceOf("_", false, false));
        if (shouldRemoveForProcess(number, own, host))
            file.deleteFile();
    }
}

// POSIX shared-memory objects outlive their process, unlike the kernel
// objects of the original platform: remove this layout's objects whose
// process has gone.
void removeStaleSharedObjects(std::uint32_t own, std::uint32_t host)
{
    const juce::String prefix = juce::String("CORVANE_") + kSharedBlockTag + "_P";
    const juce::String suffix = juce::String("_S") + juce::String::toHexString(static_cast<juce::int64>(kSharedBlockSize));

    for (const auto& name : platform::listSharedMemoryObjects())
    {
        const juce::String text(name.c_str());
        if (! text.startsWith(prefix) || ! text.endsWith(suffix))
            continue;

        const auto digits = text.substring(prefix.length(), text.length() - suffix.length());
        if (digits.isEmpty() || ! digits.containsOnly("0123456789"))
            continue;

        if (shouldRemoveForProcess(leadingNumber(digits), own, host))
            platform::removeSharedMemory(name);
    }
}
} // namespace

void removeStaleSharedMemoryFiles()
{
    try
    {
        const auto own = platform::currentProcessId();
        const auto host = findHostProcessId();
        removeStaleLinkFiles(own, host);
        removeStaleSharedObjects(own, host);
    }
    catch (...)
    {
    }
}

LinkContext& getLinkContext()
{
    struct Holder
    {
        LinkContext context;

        Holder()
        {
            removeStaleSharedMemoryFiles();
            attachSharedBlock(context);
            loadGatePreferences(context);
        }
    };

    static Holder holder; // thread-safe creation; lives as long as the module
    return holder.context;
}
