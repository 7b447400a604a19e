#pragma once

// A processor instance's use of its module's shared block, from its
// construction to its destruction. Every instance of every module of the
// process counts itself in the block, so the last one to go, in whichever
// module, knows it is the last: it gives the block up and removes its name,
// and the host process leaves no shared-memory object behind. The next
// instance, in any module, maps a fresh block under the same name.
//
// Threads: any host thread; construction and destruction wait for another
// instance of the module that joins or leaves at the same moment.

#include "LinkContext.h"

class SharedBlockUser
{
public:
    explicit SharedBlockUser(LinkContext& context) noexcept;
    ~SharedBlockUser();

    SharedBlockUser(const SharedBlockUser&) = delete;
    SharedBlockUser& operator=(const SharedBlockUser&) = delete;

    // The block joined (the context's), null when the instance works unlinked.
    SharedLinkBlock* block() const noexcept { return joined; }

private:
    LinkContext& context;
    SharedLinkBlock* const joined;
};
