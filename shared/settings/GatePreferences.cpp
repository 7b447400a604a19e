#include "GatePreferences.h"

#include "shared/link/LinkContext.h"

void loadGatePreferences(LinkContext&)
{
    // The preferences file arrives with the data folders; until then the
    // flags keep their defaults.
}
