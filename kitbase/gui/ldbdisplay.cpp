/*
 * Draws a level meter with one bar per channel and an optional dB scale. SetLevel stores new
 * levels and requests a repaint of the part that changed; Paint does the drawing. When bRebuild is
 * set, as EvSize does, Paint first recomputes the dB-to-pixel table, the column colours and a
 * bitmap of a full bar. Bars and scale marks only look up that table, so CalculateColours must
 * have run for the current width before they are drawn. Levels are whole dB in a signed char, with
 * -127 standing for silence.
 */
#include "kitbase/gui/ldbdisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/mac/limagebufferpainterdirect.h"
#include "kitbase/mac/lmousehandler.h"

namespace {

// Clamps before narrowing: -120 - 12 = -132 does not fit a signed char and becomes -127 instead of
// wrapping to a positive value.
signed char SaturatedDb(int value)
{
    return (signed char)std::clamp(value, -127, 127);
}

// The loudest and quietest channel of a level set; silence for both when it has no channel.
void LoudestAndQuietest(const LDBMultiChannel<LdB<signed char>>& levels, int& loudest, int& quietest)
{
    if (levels.GetChannels() == 0) {
        loudest = quietest = -127;
        return;
    }
    loudest = quietest = levels[0].Get();
    for (int c = 1; c < levels.GetChannels(); c++) {
        loudest = std::max(loudest, (int)levels[(chancount_t)c].Get());
        quietest = std::min(quietest, (int)levels[(chancount_t)c].Get());
    }
}

} // namespace

// ---- The base

LDBDisplayBase::LDBDisplayBase()
{
    LDebug::Log("LDBDisplayBase::LDBDisplayBase", false);
    dbLevels[0] = LdB<signed char>(-127);
}

LDBDisplayBase::~LDBDisplayBase()
{
    levelBitmap.Release();
    dbToPixel.SetArraySize(0);
    columnColours.SetArraySize(0);
    scaleFont.Release();
    DestroyPaintControl();
}

void LDBDisplayBase::Init(LWindow& window, int cid)
{
    LPaintControl::Init(window, cid);
    toolTipHandler.InitToolTipHandler(window, cid);
    window.FontCreateFromWindow(scaleFont, 0.8f, nullptr, 0, 0, 0, 0);
    SetOpaque(false);
}

void LDBDisplayBase::EvSize()
{
    bRebuild = true;
}

// Maps a level to 0..length in proportion to its place between dbMin and dbMax. For -60..0 and
// length 200, -15 gives 200 * 45 / 60 = 150. Levels outside are held at the ends, and equal limits
// give 0 instead of a division by zero.
int LDBDisplayBase::LevelToPixels(int level, int length) const
{
    int range = dbMax - dbMin;
    if (range == 0)
        return 0;
    int d = std::max(0, level - dbMin);
    if (d > range)
        return length;
    return (int)(length * ((double)d / range));
}

// Recomputes what depends on the width: the dB step between scale marks, the pixel of each whole
// dB and the colour of each column. Wider bars get closer marks.
void LDBDisplayBase::CalculateColours(int width, bool reversed)
{
    if (width < 1)
        return;
    if (width > MapCharacterUnitsToPixelsX(45.0f))
        dbStep = 3;
    else if (width <= MapCharacterUnitsToPixelsX(23.3f))
        dbStep = 12;
    else
        dbStep = 6;

    int range = dbMax - dbMin;
    dbToPixel.SetArraySize((size_t)(range + 1));
    for (int i = 0; i <= range; i++)
        dbToPixel[(size_t)i] = LevelToPixels(dbMin + i, width);
    // The top level would map to width, one past the last column. Bars also start one pixel in, so
    // a length of width - 1 ends exactly at the right edge.
    dbToPixel[(size_t)range] = width - 1;

    columnColours.SetArraySize((size_t)width);
    for (int i = 0; i < width; i++)
        columnColours[(size_t)i] = MapPixelToColour(reversed ? width - 1 - i : i, width);
}

// Columns past dbColourChange are red, the column at it is black, and those before it blend
// through two slopes. With change = 10, middle is 5: pixel 3 lies 0.6 along the lower slope and
// pixel 8 lies 0.6 along the upper. Returning early for change <= 1 keeps middle from being 0 as a
// divisor.
LGuiColor LDBDisplayBase::MapPixelToColour(int pixel, int width) const
{
    int change = LevelToPixels(dbColourChange, width);
    if (pixel > change)
        return LGuiColor(255, 20, 37);
    if (pixel == change || change <= 1)
        return LGuiColor(0, 0, 0);
    int middle = change / 2;
    if (pixel <= middle) {
        double d = (double)pixel / middle;
        return LGuiColor((uint8_t)(int)(redLowerSlope * d + lowerRedStart),
                         (uint8_t)(int)(greenLowerSlope * d + lowerGreenStart),
                         (uint8_t)(int)(blueLowerSlope * d + lowerBlueStart));
    }
    double d = (double)(pixel - middle) / middle;
    return LGuiColor((uint8_t)(int)(redUpperSlope * d + upperRedStart),
                     (uint8_t)(int)(greenUpperSlope * d + upperGreenStart),
                     (uint8_t)(int)(blueUpperSlope * d + upperBlueStart));
}

// ---- The horizontal meter

LDBDisplayHorizontal::LDBDisplayHorizontal()
{
    LDebug::Log("LDBDisplayHorizontal::LDBDisplayHorizontal", false);
}

void LDBDisplayHorizontal::EvSize()
{
    bRebuild = true;
}

void LDBDisplayHorizontal::SetLevel(const LDBMultiChannel<LdB<signed char>>& levels)
{
    chancount_t n = levels.GetChannels();
    if (n == dbLevels.GetChannels()) {
        bool same = true;
        for (int c = 0; c < n && same; c++)
            same = levels[(chancount_t)c].Get() == dbLevels[(chancount_t)c].Get();
        if (same)
            return;
    }

    int length = BarWidth();
    int oldLoudest = 0, oldQuietest = 0, newLoudest = 0, newQuietest = 0;
    LoudestAndQuietest(dbLevels, oldLoudest, oldQuietest);
    LoudestAndQuietest(levels, newLoudest, newQuietest);
    // Only the stretch between the shortest and the longest bar end, old or new, can look
    // different. One channel going from pixel 50 to 80 repaints 31 pixels from 50 on; the extra
    // one covers the bars' one-pixel inset.
    int a = std::max(LevelToPixels(oldLoudest, length), LevelToPixels(newLoudest, length));
    int b = std::min({LevelToPixels(oldQuietest, length), LevelToPixels(newQuietest, length), a});

    dbLevels.SetChannels(n);
    for (int c = 0; c < n; c++)
        dbLevels[(chancount_t)c] = levels[(chancount_t)c];

    // Another channel count changes the height of the bars, so the whole control is repainted.
    if (n == nChansLastDrawn) {
        Update(leftMargin + b, BarTop(), a - b + 1, BarHeight());
    } else {
        nChansLastDrawn = n;
        Update();
    }
}

void LDBDisplayHorizontal::Paint(LPaintContext& pd)
{
    int width = BarWidth();
    int height = BarHeight();
    if (width <= 0 || height <= 0)
        return;
    if (bRebuild) {
        CalculateColours(width, false);
        CreateLevelBitmap(width, height);
        bRebuild = false;
    }
    Clear(pd);
    if (bShowScale)
        DrawNumbersAndMarkings(pd);
    DrawLevelBar(pd);
}

// Paints a full-length bar once, one colour per column, so that DrawLevelBar can copy just its
// left part for each channel. columnColours must already hold width entries.
void LDBDisplayHorizontal::CreateLevelBitmap(int width, int height)
{
    LImageBuffer buffer;
    buffer.AllocateNewBuffer(LImageFormat(pfB8G8R8A8, width, height, false));
    {
        LImageBufferPainterDirect painter(buffer);
        LPaintContext& pd = painter.GetPaintData();
        LASSERTTEXT(pd.IsValid(), "pd.IsValid()");
        if (pd.IsValid()) {
            pd.cgContext->SetLineWidth(1);
            for (int i = 0; i < width; i++) {
                const LGuiColor& colour = columnColours[(size_t)i];
                pd.cgContext->SetRGBStrokeColor(colour.RedF(), colour.GreenF(), colour.BlueF(), 1.0);
                DrawLine(pd, i, 0, i, height);
            }
        }
    }
    levelBitmap.SetFromImageBuffer(buffer, false);
}

void LDBDisplayHorizontal::DrawLevelBar(LPaintContext& pd)
{
    int width = BarWidth();
    int height = BarHeight();
    int top = BarTop();
    bool enabled = IsEnabled();
    if (enabled)
        FillRect(pd, LGuiSolidBrush(0, 0, 0, 255), leftMargin, top, width, height);
    else
        FillRect(pd, LGuiSolidBrush(128, 128, 128, 255), leftMargin, top, width, height);

    int n = dbLevels.GetChannels();
    if (!enabled || n <= 0)
        return;
    // One or two channels get a one-pixel border and gap; more share the height without gaps.
    // Dividing what is left by the channels still to come uses up every pixel: for height 12 and
    // two channels, rest is 9, and the bars are 4 and 5 high.
    int rest = n <= 2 ? height - n - 1 : height - 2;
    int gap = n <= 2 ? 1 : 0;
    int x = leftMargin + 1;
    int y = top + 1;
    for (int c = 0; c < n; c++) {
        int h = rest / (n - c);
        rest -= h;
        LASSERTTEXT(c < dbLevels.GetChannels(), "chan < nChans");
        // The table covers only dbMin to dbMax, so levels above are capped and levels below take
        // its first entry.
        int level = std::min((int)dbLevels[(chancount_t)c].Get(), (int)dbMax);
        int length = level < dbMin ? dbToPixel[0] : dbToPixel[(size_t)(level - dbMin)];
        if (length > 0 && h > 0)
            levelBitmap.DrawSubImage(pd.cgContext, x, y, length, h, 0, 0, length, h);
        y += h + gap;
    }
}

void LDBDisplayHorizontal::DrawNumbersAndMarkings(LPaintContext& pd)
{
    int half = bShowScale ? heightPixels / 2 : 0;
    int markTop = 0;
    int labelY = 0;
    if (bScaleBelow) {
        markTop = heightPixels - bottomMargin - half;
        labelY = half + scaleLabelOffset;
    } else {
        markTop = half - 2;
        labelY = scaleLabelOffset;
    }
    pd.colorText = LGuiColorAlpha(scaleColour.rgb.red >> 8, scaleColour.rgb.green >> 8, scaleColour.rgb.blue >> 8, 255);
    LASSERTTEXT(scaleFont.IsValid(), "_font.IsValid()");
    LFontRestoreScope fontScope(pd, scaleFont);

    if (!(dbMax > dbMin)) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "dbMark > dbMin", __FILE__, __LINE__);
        return;
    }
    for (signed char mark = dbMax; mark > dbMin; mark = SaturatedDb(mark - dbStep)) {
        int x = leftMargin + dbToPixel[(size_t)(mark - dbMin)];
        DrawLine(pd, x, markTop, x, markTop + 2);
        char label[16];
        snprintf(label, sizeof label, "%d", mark);
        LBoundingBox2f unlimited;
        unlimited.right = 9999;
        unlimited.bottom = 9999;
        LDrawTextFormat format;
        float fw = 0, fh = 0;
        MeasureText(pd, fw, fh, label, unlimited, format);
        int w = (int)std::ceil(fw);
        // The label at dbMax ends at its mark so that it stays clear of the right edge. The others
        // start about two thirds of their width to the left: for w = 12 the offset is -8.
        int offset = mark == dbMax ? -w : -((2 * w - (2 * w) / 3) / 2);
        LBoundingBox2f limited;
        limited.right = (float)w;
        limited.bottom = 9999;
        MeasureText(pd, fw, fh, label, limited, format);
        int t = (int)std::ceil(fh);
        if (t >= half)
            LDebug::LogPrettyFunctionF(
                "void LDBDisplayHorizontal::DrawNumbersAndMarkings(LPaintContext &)", false,
                "LDBDisplayHorizontal::DrawNumbersAndMarkings - The font size for your dB display is too large. "
                "Either call SetMarkingFontSize() with a smaller number (currently %d, recommend no greater than %d), "
                "or increase the height of the control.",
                t, half - 1);
        DrawText(pd, label, x + offset, labelY, 9999, 9999, 0, 0, 0, 0);
        // Once the next step would saturate, mark would stay at -127, and with a dbMin of -128 the
        // loop would never end.
        if (mark - dbStep < -127)
            break;
    }
}

// Shows the louder of the first two channels while the pointer is at the height of the bar;
// further channels are not considered. Without a channel the text reads -127dB.
void LDBDisplayHorizontal::EvMouseHover(int x, int y)
{
    (void)x;
    int top = BarTop();
    if (y < top || y > top + BarHeight()) {
        toolTipHandler.ClearToolTip();
        return;
    }
    int value = -127;
    int n = dbLevels.GetChannels();
    if (n == 1)
        value = dbLevels[0].Get();
    else if (n >= 2)
        value = std::max(dbLevels[0].Get(), dbLevels[1].Get());
    char level[16];
    if (value == -128)
        snprintf(level, sizeof level, "--dB");
    else
        snprintf(level, sizeof level, "%ddB", value);
    char text[260];
    snprintf(text, sizeof text, "Nivel actual: %s", level);
    LRectangle rect;
    LMouseGetRect(rect, hControl);
    toolTipHandler.SetToolTip(text, rect);
}

// ---- Creation by the window

LWindowHandle LMacWindow::AddDBDisplay(int cid)
{
    return AddPaintControl(cid);
}
