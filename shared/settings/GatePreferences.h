#pragma once

struct LinkContext;

// Reads the gate preferences into a context's two flags; a missing or
// unreadable file leaves them as they are.
void loadGatePreferences(LinkContext& context);
