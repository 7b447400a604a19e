#include "sequencer/editor/CorvaneMainEditor.h"

#include "sequencer/editor/GridStepMenu.h"
#include "sequencer/editor/ParameterBinding.h"
#include "sequencer/engine/ParameterTable.h"

#include "look/BuildIdentity.h"
#include "look/CustomConfirmDialog.h"
#include "look/CustomMessageDialog.h"
#include "look/Theme.h"

namespace
{
constexpr int kTimerMillis = 33;
constexpr int kTooltipDelayMillis = 700;

// Layout: a 10 px margin, a 38 px header with its controls 14 px in, a 72 px
// toolbar, 10 px gaps, and the grid ending 30 px above the bottom edge.
constexpr int kMargin = 10;
constexpr int kHeaderHeight = 38;
constexpr int kHeaderInset = 14;
constexpr int kHeaderControlHeight = 28;
constexpr int kOptionsWidth = 84;
constexpr int kWordmarkGap = 6;
constexpr int kWordmarkMaximumWidth = 240;
constexpr int kToolbarHeight = 72;
constexpr int kToolbarSeparatorOffset = 5;
constexpr int kGridBottomGap = 20;
constexpr int kHeaderGlowHeight = 64;

const juce::Colour kToggleFill { 0x40000000u };
const juce::Colour kHeaderGlow { 0x03ffffffu };
const juce::Colour kWindowOutline { 0x0fffffffu };
constexpr float kBypassedGridAlpha = 0.35f;
} // namespace

CorvaneMainEditor::CorvaneMainEditor(CorvaneMainProcessor& owner)
    : juce::AudioProcessorEditor(owner), sequencerProcessor(owner), fontCache(Theme::Fonts::getFontCache()),
      defaultLook(editorLookAndFeel)
{
    setLookAndFeel(&editorLookAndFeel);
    buildEditorControls();

    // Only "enabled" turns them on.
    auto& settings = sequencerProcessor.getSettings();
    setTooltipsEnabled(settings.areTooltipsEnabled());

    // The first layout writes the size back.
    const auto size = storedSize(settings);
    setSize(size.getWidth(), size.getHeight());
    setResizable(true, true);
    setResizeLimits(kMinimumWidth, kMinimumHeight, kMaximumWidth, kMaximumHeight);

    sequencerProcessor.addSequencerListener(this);
    editorLookAndFeel.backgroundColour = juce::Colour(sequencerProcessor.getSequencerColour());
    grid->refresh();

    startTimer(kTimerMillis);
}

CorvaneMainEditor::~CorvaneMainEditor()
{
    stopTimer();
    menuBarKeys.detach();
    closeWhatThisWindowOpened();
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    setTooltipsEnabled(false);
    sequencerProcessor.removeSequencerListener(this);
    sequencerProcessor.getSettings().save();
    setLookAndFeel(nullptr);
    defaultLook.release();
    menuBarKeys.detach();
}

void CorvaneMainEditor::closeWhatThisWindowOpened()
{
    // Every confirm and message dialog of the module, in this window or another.
    closeAllConfirmDialogs();
    closeAllMessageDialogs();
    aboutDialog.deleteAndZero();

    // The Rename window would otherwise stay on the desktop after this window;
    // its answer then changes nothing.
    if (renameWindow != nullptr)
    {
        renameWindow->exitModalState(0);
        renameWindow.deleteAndZero();
    }

    // Open menus draw with the default look, which goes back below; the
    // windows of those still open hold on to it until they are dismissed.
    juce::PopupMenu::dismissAllActiveMenus();
}

juce::Rectangle<int> CorvaneMainEditor::storedSize(PluginSettings& settings)
{
    // Missing keys read as the defaults and text that is no number as 0, so
    // both open at the minimum like any size below it.
    return { juce::jlimit(kMinimumWidth, kMaximumWidth, settings.getEditorWidth()),
             juce::jlimit(kMinimumHeight, kMaximumHeight, settings.getEditorHeight()) };
}

void CorvaneMainEditor::buildEditorControls()
{
    wordmark.versionText = juce::String("v") + BuildIdentity::kVersion;
    wordmark.repaint();
    wordmark.onClick = [this] { showAboutDialog(); };
    addAndMakeVisible(wordmark);

    setUpHeaderButtons();

    toolbar =
        std::make_unique<ToolbarPanel>(sequencerProcessor, sequencerProcessor.getParameterTree(), editorLookAndFeel);
    addAndMakeVisible(*toolbar);
    // The processor applies the notice rule (message thread, no load, not suppressed).
    toolbar->onEdit = [this](const juce::String& action) { sequencerProcessor.notifyNonParameterStateChange(action); };
    toolbar->onPatternReset = [this] {
        if (grid != nullptr)
            grid->refresh();
    };
    toolbar->setExternalControls(&gapsButton, &repeatsButton, &gridStepButton);

    grid =
        std::make_unique<SequencerGridComponent>(sequencerProcessor, sequencerProcessor.getModel(), editorLookAndFeel);
    addAndMakeVisible(*grid);
    grid->onRepaintRequest = [this] { repaint(); };
}

void CorvaneMainEditor::setUpHeaderButtons()
{
    optionsButton.setButtonText("Options");
    optionsButton.setColour(juce::TextButton::buttonColourId, Theme::panelBackground);
    optionsButton.setColour(juce::TextButton::textColourOffId, Theme::textPrimary);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    addAndMakeVisible(optionsButton);

    gapsAttachment = setUpToggle(gapsButton, "Gaps", "Include silent steps when randomizing",
                                 ParameterIndex::includeSilence, "Include silence");
    repeatsAttachment =
        setUpToggle(repeatsButton, "Repeats", "Allow consecutive repeats of the same row when randomizing",
                    ParameterIndex::allowRepeats, "Allow repeats");

    // The button's text shows both grid parameters.
    auto& parameters = sequencerProcessor.getParameterTree();
    for (auto [attachment, index] : { std::pair { &gridResolutionAttachment, int { ParameterIndex::gridResolution } },
                                      std::pair { &gridModifierAttachment, int { ParameterIndex::gridModifier } } })
        *attachment = bindTableParameter(parameters, index, [this](float) { updateGridStepButton(); });
    gridStepButton.setTooltip("Grid step length\nClick to choose resolution and modifier");
    gridStepButton.setColour(juce::TextButton::buttonColourId, kToggleFill);
    gridStepButton.setColour(juce::TextButton::textColourOffId, Theme::textPrimary);
    gridStepButton.onClick = [this] { showGridStepMenu(); };
    addAndMakeVisible(gridStepButton);
}

std::unique_ptr<juce::ParameterAttachment>
CorvaneMainEditor::setUpToggle(NoKeyTextButton& button, const juce::String& text, const juce::String& tooltip,
                               int parameterIndex, const juce::String& reason)
{
    button.setButtonText(text);
    button.setTooltip(tooltip);
    button.setColour(juce::TextButton::buttonColourId, kToggleFill);
    button.setClickingTogglesState(true);
    auto attachment = bindTableParameter(sequencerProcessor.getParameterTree(), parameterIndex, [&button](float value) {
        button.setToggleState(value > 0.5f, juce::dontSendNotification);
    });

    // The button has flipped already; the parameter's own change refreshes
    // the grid. The value goes to the host without a gesture.
    button.onClick = [this, &button, toParameter = attachment.get(), reason] {
        if (toParameter != nullptr)
            toParameter->setValueAsPartOfGesture(button.getToggleState() ? 1.0f : 0.0f);
        sequencerProcessor.notifyNonParameterStateChange(reason);
    };
    addAndMakeVisible(button);
    return attachment;
}

void CorvaneMainEditor::sequencerChanged(Change what)
{
    if (grid == nullptr)
        return;

    if (what == Change::pattern)
        grid->repaint();
    else
        grid->refresh(); // "Repeats" or "Gaps": the rows the grid shows change
}

void CorvaneMainEditor::setTooltipsEnabled(bool on)
{
    tooltipsEnabled = on;
    if (on && tooltipWindow == nullptr)
    {
        // Parented to this window: a tooltip window without a parent shows the
        // tips of every window of the process, so two open editors would both
        // show each tip.
        tooltipWindow = std::make_unique<juce::TooltipWindow>(this, kTooltipDelayMillis);
        tooltipWindow->setLookAndFeel(&editorLookAndFeel);
    }
    else if (! on && tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel(nullptr);
        tooltipWindow.reset();
    }
}

void CorvaneMainEditor::pollAssignedRows()
{
    sequencerProcessor.getGateRoster().pollAssignedRows();
    if (grid != nullptr)
        grid->refresh();
}

void CorvaneMainEditor::timerCallback()
{
    // What no parameter carries: the gates on the rows, the bypass flag and
    // the playing step.
    pollAssignedRows();

    if (grid == nullptr)
        return;
    grid->getPanel().setAlpha(sequencerProcessor.getModel().fields().bypassAllSends ? kBypassedGridAlpha : 1.0f);
    grid->repaint();
}

CorvaneMainEditor::Layout CorvaneMainEditor::layoutFor(int w, int h)
{
    Layout layout;
    const int cw = juce::jmax(0, w - 2 * kMargin);
    const int ch = juce::jmax(0, h - 2 * kMargin);

    const int hh = juce::jmin(ch, kHeaderHeight);
    const int rowX = kMargin + kHeaderInset;
    const int iw = juce::jmax(0, juce::jmax(0, cw - kHeaderInset) - kHeaderInset);
    const int controlY = kMargin + (hh - kHeaderControlHeight) / 2;

    const int ow = juce::jmin(iw, kOptionsWidth);
    layout.optionsButton = { rowX + iw - ow, controlY, ow, kHeaderControlHeight };
    int rest = iw - ow;
    rest -= juce::jmin(rest, kWordmarkGap);
    layout.wordmark = { rowX, controlY, juce::jmin(rest, kWordmarkMaximumWidth), kHeaderControlHeight };
    layout.headerSeparatorY = hh + kMargin;

    int r = ch - hh;
    const int g1 = juce::jmin(r, kMargin);
    r -= g1;
    const int th = juce::jmin(r, kToolbarHeight);
    layout.toolbar = { kMargin, hh + kMargin + g1, cw, th };
    const int toolbarBottom = hh + kMargin + g1 + th;
    r -= th;
    layout.toolbarSeparatorY = toolbarBottom + kToolbarSeparatorOffset;

    const int g2 = juce::jmin(r, kMargin);
    r -= g2;
    layout.grid = { kMargin, toolbarBottom + g2, cw, juce::jmax(0, r - kGridBottomGap) };
    return layout;
}

void CorvaneMainEditor::resized()
{
    sequencerProcessor.getSettings().setEditorSize(getWidth(), getHeight());

    const auto layout = layoutFor(getWidth(), getHeight());
    optionsButton.setBounds(layout.optionsButton);
    wordmark.setBounds(layout.wordmark);
    headerSeparatorY = layout.headerSeparatorY;
    if (toolbar != nullptr)
        toolbar->setBounds(layout.toolbar);
    toolbarSeparatorY = layout.toolbarSeparatorY;
    if (grid != nullptr)
        grid->setBounds(layout.grid);
}

void CorvaneMainEditor::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    // An opaque fill first: a stored colour need not be opaque.
    g.fillAll(Theme::windowBackground);
    g.fillAll(editorLookAndFeel.backgroundColour);

    if (headerSeparatorY > 0)
    {
        const auto y = static_cast<float>(headerSeparatorY);
        g.setGradientFill(juce::ColourGradient(kHeaderGlow, 0.0f, y, juce::Colours::transparentBlack, 0.0f,
                                               y + static_cast<float>(kHeaderGlowHeight), false));
        g.fillRect(juce::Rectangle<float>(0.0f, y, w, static_cast<float>(kHeaderGlowHeight)));
        g.setColour(Theme::separator);
        g.drawLine(0.0f, y, w, y, 1.0f);
    }
    if (toolbarSeparatorY > 0)
    {
        const auto y = static_cast<float>(toolbarSeparatorY);
        g.setColour(Theme::separator);
        g.drawLine(0.0f, y, w, y, 1.0f);
    }

    g.setColour(kWindowOutline);
    g.drawRect(getLocalBounds(), 1);
}

void CorvaneMainEditor::parentHierarchyChanged()
{
    menuBarKeys.detach();
    keyboard.windowChanged();
}

// ---- Menus and dialogs ------------------------------------------------------

SequencerMenus::OptionsMenuTarget CorvaneMainEditor::optionsMenuTarget()
{
    return { this,
             &sequencerProcessor,
             &editorLookAndFeel,
             [this](bool on) { setTooltipsEnabled(on); },
             [this] { showAboutDialog(); },
             [this] { openRenameWindow(); } };
}

void CorvaneMainEditor::showOptionsMenu() { SequencerMenus::showOptionsMenu(optionsButton, optionsMenuTarget()); }

juce::PopupMenu CorvaneMainEditor::buildOptionsMenu() { return SequencerMenus::buildOptionsMenu(sequencerProcessor); }

void CorvaneMainEditor::handleOptionsMenuResult(juce::Component::SafePointer<CorvaneMainEditor> editor, int result)
{
    if (editor != nullptr)
        SequencerMenus::handleOptionsMenuResult(editor->optionsMenuTarget(), result);
}

void CorvaneMainEditor::showGridStepMenu()
{
    SequencerMenus::showGridStepMenu(gridStepButton, *this, sequencerProcessor, [this] { updateGridStepButton(); });
}

juce::String CorvaneMainEditor::gridStepLabelText()
{
    return SequencerMenus::gridStepLabelText(sequencerProcessor.getParameterTree());
}

void CorvaneMainEditor::updateGridStepButton() { gridStepButton.setButtonText(gridStepLabelText()); }

void CorvaneMainEditor::showAboutDialog() { aboutDialog = openAboutDialog(*this); }

void CorvaneMainEditor::openRenameWindow()
{
    // One at a time, so that the window closes the one it opened.
    if (renameWindow != nullptr)
        renameWindow->toFront(true);
    else
        renameWindow = SequencerMenus::openRenameWindow(*this, sequencerProcessor);
}
