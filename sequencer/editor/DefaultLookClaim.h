#pragma once

// Makes an open editor's look-and-feel JUCE's default, so that windows
// without a look of their own (popup menus, the Rename window) draw with it,
// and gives the default back when the editor closes.
//
// Several editors of one module may be open and close in any order. An
// editor gives the default back only while it is still its own; it then goes
// to the newest editor still open, or to JUCE's own when none is left. So the
// default never names a look that is gone (an editor that remembered the
// look that was default when it opened would hand back one that a closed
// editor took with it).
//
// Message thread only. The list of open claims is the module's own.

#include <juce_gui_basics/juce_gui_basics.h>

class DefaultLookClaim
{
public:
    // Makes `look` the default; `look` must outlive the claim.
    explicit DefaultLookClaim(juce::LookAndFeel& look);
    // Releases the claim if that has not happened yet.
    ~DefaultLookClaim();

    // Gives the default back (see above); later calls do nothing.
    void release();

private:
    juce::LookAndFeel* look;

    JUCE_DECLARE_NON_COPYABLE(DefaultLookClaim)
};
