#include "LinkContext.h"

#include "shared/settings/GatePreferences.h"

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
