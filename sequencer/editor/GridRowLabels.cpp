/*
 * Draws the row names beside the grid and runs in-place renames through one hidden TextEditor,
 * which is moved over the line being renamed. beginRename copies the line into `renamed` and shows
 * the field. endRename is reached by Return, Escape, focus loss or a rename begun on another line;
 * it clears editingRow before hiding the field and reports the trimmed name through onRenameRow.
 * setRows may replace the lines meanwhile, so a commit names the line as it was when the rename
 * began.
 */
#include "GridRowLabels.h"

#include "GridPainting.h"

#include "look/EditorKeyboard.h"
#include "look/Theme.h"
#include "look/ThemeFonts.h"

#include <cmath>

namespace
{
constexpr float kFontHeight = 10.0f;
constexpr float kFontWeight = 600.0f;
constexpr int kTextInset = 4;
constexpr int kLockedTextX = 19;
} // namespace

GridRowLabels::GridRowLabels()
{
    // Children receive clicks too, so clicks reach the rename field over a line.
    setInterceptsMouseClicks(true, true);

    renameEditor = std::make_unique<juce::TextEditor>("rowRenameEditor");
    auto& editor = *renameEditor;
    editor.setSelectAllWhenFocused(true);
    editor.setFont(Theme::Fonts::getFont(kFontHeight, kFontWeight));
    editor.setJustification(juce::Justification::centredLeft);
    editor.setIndents(4, 0);
    editor.setBorder(juce::BorderSize<int>(0));
    editor.setColour(juce::TextEditor::backgroundColourId, Theme::controlFill);
    editor.setColour(juce::TextEditor::textColourId, Theme::textPrimary);
    editor.setColour(juce::TextEditor::highlightColourId, Theme::accent.withAlpha(static_cast<juce::uint8>(0x4c)));
    editor.setColour(juce::TextEditor::outlineColourId, Theme::accent.withAlpha(static_cast<juce::uint8>(0x99)));
    editor.setColour(juce::TextEditor::focusedOutlineColourId, Theme::accent.withAlpha(static_cast<juce::uint8>(0xd9)));
    editor.onReturnKey = [this] { endRename(true); };
    editor.onEscapeKey = [this] { endRename(false); };
    // JUCE delivers these after the key or the focus change, as messages: a
    // focus loss that arrives once a rename on another line has taken the
    // focus back belongs to the rename that was cancelled, not to this one.
    editor.onFocusLost = [this] {
        if (! renameEditor->hasKeyboardFocus(true))
            endRename(true);
    };
    addChildComponent(editor);
}

GridRowLabels::~GridRowLabels()
{
    // The field gives its focus away as it goes; a rename still open then is
    // dropped rather than sent from a closing window.
    editingRow = -1;
    renameEditor.reset();
}

void GridRowLabels::setRows(const std::vector<GridRowLabel>& rows)
{
    labels = rows;
    repaint();
}

juce::Rectangle<int> GridRowLabels::rowBounds(int index) const
{
    const int count = static_cast<int>(labels.size());
    if (index < 0 || index >= count)
        return {};

    // Rows split the height evenly and each is rounded on its own; a height of 100 with 3 rows
    // gives y 0, 33 and 67, each 33 tall.
    const float rowHeight = static_cast<float>(getHeight()) / static_cast<float>(count);
    return { 0, juce::roundToInt(std::round(index * rowHeight)), getWidth(), juce::roundToInt(std::round(rowHeight)) };
}

int GridRowLabels::rowAtY(float y) const
{
    const int count = static_cast<int>(labels.size());
    if (count == 0)
        return -1;

    const float rowHeight = static_cast<float>(getHeight()) / static_cast<float>(count);
    if (! (rowHeight > 0.0f) || ! std::isfinite(y))
        return -1;

    return static_cast<int>(juce::jlimit(0.0f, static_cast<float>(count - 1), std::trunc(y / rowHeight)));
}

void GridRowLabels::mouseDown(const juce::MouseEvent& e)
{
    // Only a right press opens a rename here; a plain left click does nothing, and double clicks
    // are handled below.
    if (e.mods.isRightButtonDown())
        if (const int index = rowAtY(e.position.y); index >= 0)
            beginRename(index);
}

void GridRowLabels::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (const int index = rowAtY(e.position.y); index >= 0)
        beginRename(index);
}

void GridRowLabels::beginRename(int index)
{
    if (index < 0 || index >= static_cast<int>(labels.size()))
        return;
    if (canRenameRow && ! canRenameRow(index))
        return;
    // Switching to another line cancels the earlier rename rather than committing it.
    if (editingRow >= 0 && editingRow != index)
        endRename(false);

    editingRow = index;
    renamed = labels[static_cast<std::size_t>(index)];
    renameEditor->setText(renamed.name, juce::dontSendNotification); // the stored name, never the decorated text
    renameEditor->setBounds(rowBounds(index));
    renameEditor->setVisible(true);
    EditorKeyboard::grabFor(*renameEditor);
    repaint();
}

void GridRowLabels::endRename(bool commit)
{
    if (editingRow < 0)
        return;

    // Cleared first: the focus loss that hiding the field causes does nothing.
    editingRow = -1;

    if (commit && onRenameRow)
    {
        const auto newName = renameEditor->getText().trim();
        // A blank or unchanged name is not reported, so Return on an untouched field sends
        // nothing.
        if (newName.isNotEmpty() && newName != renamed.name)
            onRenameRow(renamed, newName);
    }

    EditorKeyboard::giveBack(*renameEditor);
    renameEditor->setVisible(false);
    renameEditor->setText({}, juce::dontSendNotification);
    renamed = {};
    repaint();
}

void GridRowLabels::resized()
{
    // Keeps the field over its line when the column's height, and so the row heights, change.
    if (editingRow >= 0)
        renameEditor->setBounds(rowBounds(editingRow));
}

void GridRowLabels::paint(juce::Graphics& g)
{
    const int count = static_cast<int>(labels.size());
    if (count == 0)
        return;

    const float rowHeight = static_cast<float>(getHeight()) / static_cast<float>(count);
    const int available = juce::jmax(getWidth() - 2 * kTextInset, 0);
    g.setFont(Theme::Fonts::getFont(kFontHeight, kFontWeight));

    for (int i = 0; i < count; ++i)
    {
        // The rename field stands over this line, so the line's own text is not drawn.
        if (i == editingRow)
            continue;

        const auto& label = labels[static_cast<std::size_t>(i)];
        const float y = static_cast<float>(i) * rowHeight;
        int textX = kTextInset;
        auto textColour = Theme::textSecondary;

        if (label.locked)
        {
            g.setColour(Theme::mutedRedText);
            drawPadlock(g, { 4.0f, y + rowHeight / 2.0f - 5.0f, 10.0f, 10.0f });
            textColour = textColour.withMultipliedAlpha(0.55f);
            textX = kLockedTextX;
        }

        g.setColour(textColour);
        // The text box ends kTextInset short of the right edge. In a 120-pixel column it is 112
        // wide from x 4, or 97 wide from x 19 after a padlock.
        g.drawText(label.displayText().toUpperCase(),
                   juce::Rectangle<float>(static_cast<float>(textX), y,
                                          static_cast<float>(available + kTextInset - textX), rowHeight)
                       .toNearestInt(),
                   juce::Justification::centredLeft, true);
    }
}
