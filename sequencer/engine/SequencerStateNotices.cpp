/*
 * Notes every non-parameter state change with the state saver and, only on the message thread
 * outside a suppression or load scope, tells the host through updateHostDisplay. Both scopes set
 * their flag when built and restore the earlier value when destroyed, so they nest.
 */
#include "SequencerStateNotices.h"

#include <utility>

namespace
{
// Returns false while no MessageManager exists, so notify then sends nothing rather than creating
// one.
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

SequencerStateNotices::SequencerStateNotices(juce::AudioProcessor& processorToTell,
                                             StateSaveOnMessageThread& stateSaver) noexcept
    : processor(processorToTell), saver(stateSaver)
{
}

void SequencerStateNotices::noteStateChanged() noexcept
{
    saver.noteStateChanged();
}

void SequencerStateNotices::notify(const juce::String&)
{
    // The host may not hear of it, but the next save holds it.
    noteStateChanged();

    if (suppressed || loading || ! isOnMessageThread())
        return;

    // Only the non-parameter-state flag is sent; the reason text goes nowhere.
    processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails {}.withNonParameterStateChanged(true));
}

SequencerStateNotices::ScopedSuppression::ScopedSuppression(SequencerStateNotices& notices) noexcept
    : owner(notices), wasSuppressed(std::exchange(notices.suppressed, true))
{
}

SequencerStateNotices::ScopedSuppression::~ScopedSuppression()
{
    owner.suppressed = wasSuppressed;
}

SequencerStateNotices::ScopedLoad::ScopedLoad(SequencerStateNotices& notices) noexcept
    : owner(notices), wasLoading(notices.loading.exchange(true))
{
}

SequencerStateNotices::ScopedLoad::~ScopedLoad()
{
    owner.loading = wasLoading;
}
