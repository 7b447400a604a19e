// Loaded twice under two file names by the attachment tests: each copy has
// its own statics (mapping cache, context), like two plug-in modules.

#include "shared/link/LinkContext.h"

namespace
{
LinkContext context;
}

extern "C" __attribute__((visibility("default"))) int corvaneTestAttach(const char* tag)
{
    AttachOutcome outcome = AttachOutcome::failed;
    attachSharedBlock(context, tag, &outcome);
    return static_cast<int>(outcome);
}

extern "C" __attribute__((visibility("default"))) void* corvaneTestBlock()
{
    return context.block;
}
