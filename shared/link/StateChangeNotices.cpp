#include "StateChangeNotices.h"

namespace
{
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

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

    if (suppressed || loading || ! isOnMessageThread())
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
