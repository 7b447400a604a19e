/*
 * Draws the step grid's small marks: a padlock, a playhead tint for cell fills, lock and orphan
 * cell decorations, and solid or dashed beat and bar lines. Each drawing function sets its own
 * colour except the padlock, which uses the caller's. Only the hatching saves and restores the
 * graphics state.
 */
#include "GridPainting.h"

#include "look/Theme.h"

namespace
{
constexpr float kCellCorner = 2.0f;
constexpr float kPlayheadActive = 0.8333333f;
constexpr float kPlayheadInactive = 0.9433963f;

juce::Rectangle<float> outlineOf(juce::Rectangle<float> cell)
{
    // Insets by half a pixel so that a 1-pixel stroke lies inside the cell's edges; the sizes
    // clamp at zero for a tiny cell.
    return { cell.getX() + 0.5f, cell.getY() + 0.5f, juce::jmax(cell.getWidth() - 1.0f, 0.0f),
             juce::jmax(cell.getHeight() - 1.0f, 0.0f) };
}
} // namespace

void drawPadlock(juce::Graphics& g, juce::Rectangle<float> box)
{
    const float x0 = box.getX(), y0 = box.getY();
    // The padlock is laid out on a 16 × 16 unit grid scaled to the box: a body 8 units wide and 6
    // tall from (4, 8), with the shackle arched above it. The stroke is a tenth of the box width,
    // at least 1.
    const float u = box.getWidth() / 16.0f, v = box.getHeight() / 16.0f;

    g.fillRoundedRectangle(x0 + 4 * u, y0 + 8 * v, 8 * u, 6 * v, 1.5f * u);

    juce::Path shackle;
    shackle.startNewSubPath(x0 + 5.5f * u, y0 + 8 * v);
    shackle.lineTo(x0 + 5.5f * u, y0 + 5 * v);
    shackle.cubicTo(x0 + 5.5f * u, y0 + 3 * v, x0 + 10.5f * u, y0 + 3 * v, x0 + 10.5f * u, y0 + 5 * v);
    shackle.lineTo(x0 + 10.5f * u, y0 + 8 * v);
    g.strokePath(shackle,
                 juce::PathStrokeType(juce::jmax(box.getWidth() / 10.0f, 1.0f), juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded));
}

juce::Colour brightenForPlayhead(juce::Colour fill, bool active)
{
    const float k = active ? kPlayheadActive : kPlayheadInactive;
    // Each channel c becomes 255 − (255 − c) × k, truncated; with the active constant, 55 becomes
    // 88. A smaller k moves the channel further toward white.
    const auto toward = [k](juce::uint8 c) { return static_cast<juce::uint8>(255.0f - (255 - c) * k); };
    return juce::Colour(toward(fill.getRed()), toward(fill.getGreen()), toward(fill.getBlue()), fill.getAlpha());
}

void drawCellLockMark(juce::Graphics& g, juce::Rectangle<float> cell)
{
    g.setColour(Theme::alertRed);
    g.drawRoundedRectangle(outlineOf(cell), kCellCorner, 1.0f);
    g.fillRect(cell.getRight() - 5.0f, cell.getY() + 1.0f, 4.0f, 4.0f);
}

void drawRowLockHatching(juce::Graphics& g, juce::Rectangle<float> cell)
{
    juce::Graphics::ScopedSaveState saved(g);
    juce::Path clip;
    clip.addRoundedRectangle(cell, kCellCorner);
    g.reduceClipRegion(clip);
    g.setColour(juce::Colour(0x1affffffu));

    // Lines start d above the cell; the first starts far enough left (by the
    // cell's height) that the lines reach its lower-left corner too, however
    // tall the cell is.
    const float w = cell.getWidth(), h = cell.getHeight();
    const float d = w + h;
    const float x0 = cell.getX() - d, y0 = cell.getY() - d;
    const float length = juce::jmax(2 * d + h, 0.0f);
    const float endX = x0 + juce::jmax(2 * d + w, 0.0f);
    // Lines run at 45 degrees every 4 pixels. For a 20 × 10 cell, d is 30 and the first line
    // starts 40 left of and 30 above the cell, passing through its lower-left corner.
    for (float sx = x0 - h; sx < endX; sx += 4.0f)
        g.drawLine(sx, y0, sx + length, y0 + length, 1.5f);
}

void drawOrphanOutline(juce::Graphics& g, juce::Rectangle<float> cell)
{
    juce::Path outline, dashed;
    outline.addRoundedRectangle(outlineOf(cell), kCellCorner);
    const float dashes[] { 3.0f, 2.0f };
    juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke(dashed, outline, dashes, 2);
    g.setColour(Theme::violetOutline);
    g.fillPath(dashed);
}

void drawGridLine(juce::Graphics& g, float x, float bottom, bool isBar, bool onStepBoundary)
{
    const float thickness = isBar ? 2.0f : 1.0f;
    g.setColour(juce::Colour(isBar ? 0x59ffffffu : 0x2effffffu));

    if (onStepBoundary)
    {
        g.drawLine(x, 0.0f, x, bottom, thickness);
        return;
    }

    // Dashes are 6 pixels long with 4-pixel gaps, and the last dash is cut at `bottom`.
    for (float y = 0.0f; y < bottom;)
    {
        const float end = juce::jmin(y + 6.0f, bottom);
        g.drawLine(x, y, x, end, thickness);
        y = end + 4.0f;
    }
}
