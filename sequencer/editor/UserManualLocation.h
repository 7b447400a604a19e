#pragma once

// Where the Options menu finds the user manual: "Corvane Manual.pdf" in the
// maker's and product's folder of the machine-wide application-data folder
// (on Linux "/usr/share/Velmora Audio/Corvane Free/Corvane Manual.pdf"),
// never taken from the environment. Message thread only.

#include <juce_core/juce_core.h>

class UserManualLocation
{
public:
    // An empty File when the system names no such folder.
    static juce::File manualFile();

private:
    // Tests put the manual in a folder of their own (tests/support).
    friend struct CorvaneMainEditorTestAccess;

    // The folder looked in instead of the system's; an empty File: the system's.
    static juce::File folderOverride;
};
