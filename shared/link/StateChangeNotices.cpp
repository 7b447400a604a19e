#include "StateChangeNotices.h"

#include "HostThreads.h"

StateChangeNotices::StateChangeNotices(juce::AudioProcessor& processorToTell, StateSaveOnMessageThread& stateSaver,
                                       MessageThreadEntry& processorEntry) noexcept
    : processor(processorToTell), saver(stateSaver), entry(processorEntry)
{
}

void StateChangeNotices::noteStateChanged() noexcept { saver.noteStateChanged(); }

void StateChangeNotices::send()
{
    const MessageThreadEntry::ScopedCallOut callingTheHost { entry };
    processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged(true));
}

void StateChangeNotices::notify(const juce::String&)
{
    // The host may not hear of it, but the next save holds it.
    noteStateChanged();

    // A host takes the notice on the threads it calls the plug-in on. A
    // change that only this module's own thread sees (another instance's
    // doing, or the timer's) is left to the host's other ways of learning
    // of it: the instance whose editor made it tells its host, and a host
    // marks the plug-ins it adds itself.
    if (suppressed || loading || ! isOnAHostsMessageThread())
        return;

    send();
}

StateChangeNotices::ScopedSuppression::ScopedSuppression(StateChangeNotices& notices) noexcept
    : owner(notices), wasSuppressed(std::exchange(notices.suppressed, true))
{
}

StateChangeNotices::ScopedSuppression::~ScopedSuppression() { owner.suppressed = wasSuppressed; }

StateChangeNotices::ScopedLoad::ScopedLoad(StateChangeNotices& notices) noexcept
    : owner(notices), wasLoading(notices.loading.exchange(true))
{
}

StateChangeNotices::ScopedLoad::~ScopedLoad() { owner.loading = wasLoading; }
