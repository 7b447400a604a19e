// Loaded twice under two file names by the attachment tests: each copy has
// its own statics (mapping cache, context), like two plug-in modules.

#include "platform/Platform.h"
#include "shared/link/LinkContext.h"

#if defined(_WIN32)
#define CORVANE_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define CORVANE_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace
{
LinkContext context;
}

// Each test passes a tag of its own, and the module stays loaded from one
// test to the next: a new tag starts the context afresh.
CORVANE_TEST_EXPORT int corvaneTestAttach(const char* tag)
{
    if (context.blockTag != tag)
    {
        context.block = nullptr;
        context.stampedBlock = nullptr;
        context.blockTag.clear();
    }

    AttachOutcome outcome = AttachOutcome::failed;
    attachSharedBlock(context, tag, &outcome);
    return static_cast<int>(outcome);
}

CORVANE_TEST_EXPORT void* corvaneTestBlock() { return context.block; }

// As a processor instance of the module counts itself in and out.
CORVANE_TEST_EXPORT void* corvaneTestJoin() { return joinSharedBlock(context); }

CORVANE_TEST_EXPORT void corvaneTestLeave(void* joined)
{
    leaveSharedBlock(context, static_cast<SharedLinkBlock*>(joined));
}

// The module's own hook at the moment its attach finds the block's name taken.
CORVANE_TEST_EXPORT void corvaneTestWhenNameTaken(platform::NameTakenHook hook, void* context)
{
    platform::setNameTakenHook(hook, context);
}
