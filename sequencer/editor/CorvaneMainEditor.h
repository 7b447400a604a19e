#pragma once

// The sequencer's editor window: a header with the clickable wordmark and
// "Options", the toolbar (with the window's own "Gaps", "Repeats" and
// grid-step buttons in it) and the step grid below. 940 x 600 up to
// 6400 x 4800; its size and the tooltip choice live in the processor's
// settings file, and its background is the sequencer's colour.
//
// Threads: message thread only. The processor creates it and outlives it.
// "Gaps", "Repeats" and the grid-step button are bound to their parameters;
// a 33 ms timer rebuilds the row list from the gates assigned in the shared
// block, dims the grid while the tracks are bypassed and repaints the
// playing step. The processor calls into the window only through its change
// signal, which the window listens to from when it opens until it goes.
//
// While it is open its look-and-feel is JUCE's default (see DefaultLookClaim).
// When it goes it closes the module's confirm and message dialogs, its About
// dialog and its Rename window, dismisses open popup menus, and saves the
// settings file.

#include "sequencer/editor/ColorSwatchItem.h"
#include "sequencer/editor/DefaultLookClaim.h"
#include "sequencer/editor/OptionsMenu.h"
#include "sequencer/editor/RenameWindow.h"
#include "sequencer/editor/SequencerGridComponent.h"
#include "sequencer/editor/ToolbarPanel.h"

#include "look/AboutDialog.h"
#include "look/CorvaneLookAndFeel.h"
#include "look/EditorKeyboard.h"
#include "look/MenuBarKeys.h"
#include "look/NoKeyTextButton.h"
#include "look/ThemeFonts.h"
#include "look/WordmarkComponent.h"
#include "sequencer/engine/CorvaneMainProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CorvaneMainEditor : public juce::AudioProcessorEditor,
                          private juce::Timer,
                          private SequencerChangeSignal::Listener
{
public:
    static constexpr int kMinimumWidth = 940;
    static constexpr int kMinimumHeight = 600;
    static constexpr int kMaximumWidth = 6400;
    static constexpr int kMaximumHeight = 4800;

    using ColorSwatchItem = SequencerMenus::ColorSwatchItem;
    using RenameDialogCallback = SequencerMenus::RenameDialogCallback;

    explicit CorvaneMainEditor(CorvaneMainProcessor& processor);
    ~CorvaneMainEditor() override;

    // Where `resized` puts the window's parts at a size.
    struct Layout
    {
        juce::Rectangle<int> optionsButton;
        juce::Rectangle<int> wordmark;
        int headerSeparatorY = 0;
        juce::Rectangle<int> toolbar;
        int toolbarSeparatorY = 0;
        juce::Rectangle<int> grid;
    };
    static Layout layoutFor(int width, int height);

    // The size the window opens at: the stored size, clamped to the limits.
    static juce::Rectangle<int> storedSize(PluginSettings&);

    // Creates or destroys the window's tooltip window (the Options menu has
    // already written the choice).
    void setTooltipsEnabled(bool on);

    // The row list from the gates of this sequencer; then the grid shows it.
    void pollAssignedRows();

    // The menus and dialogs the header and toolbar buttons open.
    void showOptionsMenu();
    juce::PopupMenu buildOptionsMenu();
    static void handleOptionsMenuResult(juce::Component::SafePointer<CorvaneMainEditor>, int result);
    void showGridStepMenu();
    juce::String gridStepLabelText();
    void updateGridStepButton();
    void showAboutDialog();
    void openRenameWindow();

    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override { return false; }
    void resized() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return EditorKeyboard::createTraverser();
    }

private:
    // Tests reach the window's parts through this one door (tests/support):
    // the controls they click and the dialogs the window opened, which the
    // window keeps to itself.
    friend struct CorvaneMainEditorTestAccess;

    void timerCallback() override;
    void buildEditorControls();
    void setUpHeaderButtons();
    // A toggle bound to a switch of the parameter table (ParameterIndex);
    // returns its attachment.
    std::unique_ptr<juce::ParameterAttachment> setUpToggle(NoKeyTextButton& button, const juce::String& text,
                                                           const juce::String& tooltip, int parameterIndex,
                                                           const juce::String& reason);
    // What the processor's change signal says: the grid shows it.
    void sequencerChanged(Change what) override;
    void closeWhatThisWindowOpened();
    SequencerMenus::OptionsMenuTarget optionsMenuTarget();

    CorvaneMainProcessor& sequencerProcessor;
    CorvaneLookAndFeel editorLookAndFeel;
    std::shared_ptr<Theme::Fonts::FontCache> fontCache;
    juce::Component::SafePointer<AboutDialog> aboutDialog;
    // The Rename window of the Options menu, a desktop window of its own;
    // closed with this window.
    juce::Component::SafePointer<juce::AlertWindow> renameWindow;
    DefaultLookClaim defaultLook;
    std::unique_ptr<SequencerGridComponent> grid;
    // A child of this window: it shows only the tips of this window.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    bool tooltipsEnabled = true;
    NoKeyTextButton optionsButton;
    WordmarkComponent wordmark;
    int headerSeparatorY = 0;
    int toolbarSeparatorY = 0;
    NoKeyTextButton gapsButton;
    NoKeyTextButton repeatsButton;
    NoKeyTextButton gridStepButton;
    // After the buttons they show, so that they go first.
    std::unique_ptr<juce::ParameterAttachment> gapsAttachment;
    std::unique_ptr<juce::ParameterAttachment> repeatsAttachment;
    std::unique_ptr<juce::ParameterAttachment> gridResolutionAttachment;
    std::unique_ptr<juce::ParameterAttachment> gridModifierAttachment;
    // After the three buttons it shows, so that it goes first; it only
    // removes them.
    std::unique_ptr<ToolbarPanel> toolbar;
    // Never attached by this window; detached when it goes.
    CorvaneHost::MenuBarKeys menuBarKeys;
    // Last, so that it stops following the window first.
    EditorKeyboard keyboard { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneMainEditor)
};
