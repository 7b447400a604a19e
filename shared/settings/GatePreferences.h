#pragma once

// The gate preferences file "preferences.xml" in the gate's data folder:
// one element (any name on reading, "CorvanePreferences" on writing) with
// the attributes "autoAssignNewSends" and "muteWhenUnassigned" as 1 or 0.

struct LinkContext;

// Reads the file into the context's two flags; a missing attribute reads as
// on, a missing or unreadable file leaves both flags as they are. Runs the
// folder migration first and creates the gate's data folder.
void loadGatePreferences(LinkContext& context);

// Writes both flags, replacing the file as a whole. Without a data folder
// the flags stay in memory.
void saveGatePreferences(LinkContext& context);
