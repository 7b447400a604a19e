/*
 * Scopes lock the gate's critical section, then the link writer lock, and count nesting. Only the
 * outermost scope's end sends a pending host notice, after releasing both locks.
 */
#include "GateLinkWork.h"

#include <utility>

GateLinkWork::GateLinkWork(LinkContext& contextToUse, StateChangeNotices& noticesToSend) noexcept
    : context(contextToUse), notices(noticesToSend)
{
}

GateLinkWork::Scope::Scope(GateLinkWork& owner) : work(owner)
{
    work.lock.enter();
    writerLock.emplace(work.context.block);
    outermost = work.depth++ == 0;
}

GateLinkWork::Scope::~Scope()
{
    // exchange clears the flag, so several tellHost calls in one nest give a single notice.
    const bool notify = --work.depth == 0 && std::exchange(work.noticePending, false);
    writerLock.reset();
    work.lock.exit();
    if (notify)
        work.notices.notify("Gate link or name");
}

void GateLinkWork::tellHost() noexcept
{
    noticePending = true;
    noteSavedStateChanged();
}

void GateLinkWork::noteSavedStateChanged() noexcept { notices.noteStateChanged(); }
