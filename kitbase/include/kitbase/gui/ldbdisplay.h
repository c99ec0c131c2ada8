#pragma once
// The level meter: one horizontal bar per channel whose length follows the channel's level in
// whole decibels, coloured green through yellow to orange, a black column at the colour-change
// level and red above it, with an optional dB scale and a tooltip naming the level under the
// mouse. The colours stay fixed to their columns: a prebuilt bitmap of the bar is uncovered up
// to the level. Main thread only.

#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrol.h"
#include "kitbase/mac/ltooltiphandler.h"
#include "kitbase/snd/ldb.h"

class LDBDisplayBase : public LPaintControl {
public:
    LDBDisplayBase();
    ~LDBDisplayBase() override;

    // Binds to the view with the id, arms the tooltip, makes the scale font and leaves the
    // control transparent.
    void Init(LWindow& window, int cid);
    void EvSize() override;
    void Paint(LPaintContext& pd) override = 0;

    // The scale step, the dB-to-pixel table and the column colours for a bar of the width.
    void CalculateColours(int width, bool reversed);
    LGuiColor MapPixelToColour(int pixel, int width) const;
    // The bar offset of a level over a length: 0 for an empty range, the length above it.
    int LevelToPixels(int level, int length) const;

    LToolTipHandler toolTipHandler;
    LDBMultiChannel<LdB<signed char>> dbLevels{1};
    signed char dbMin = -48;
    signed char dbMax = 12;
    signed char dbStep = 3;
    signed char dbColourChange = -6;
    // Lower range red, green and blue (start, end), then the upper range's.
    uint8_t lowerRedStart = 7, lowerRedEnd = 234, lowerGreenStart = 103, lowerGreenEnd = 255;
    uint8_t lowerBlueStart = 0, lowerBlueEnd = 0;
    uint8_t upperRedStart = 234, upperRedEnd = 240, upperGreenStart = 255, upperGreenEnd = 120;
    uint8_t upperBlueStart = 0, upperBlueEnd = 0;
    // End minus start of each range.
    double redLowerSlope = 227.0, redUpperSlope = 6.0, greenLowerSlope = 152.0, greenUpperSlope = -135.0;
    double blueLowerSlope = 0.0, blueUpperSlope = 0.0;
    bool bShowScale = false;
    bool bScaleBelow = false;
    LGuiColor scaleColour{80, 80, 80};
    LGuiFontEx scaleFont;
    // One bar offset per whole dB from the lowest level to the highest.
    LArray<int> dbToPixel;
    // The colour of each bar column.
    LArray<LGuiColor> columnColours;
    // The tables and the bitmap are made again before the next paint.
    bool bRebuild = true;
    // One column per bar pixel, each in its column's colour.
    LGuiImage levelBitmap;
};

class LDBDisplayHorizontal : public LDBDisplayBase {
public:
    LDBDisplayHorizontal();

    // New levels; repaints only the columns that can have changed, the whole control when the
    // channel count changed, nothing when nothing did.
    void SetLevel(const LDBMultiChannel<LdB<signed char>>& levels);

    void Paint(LPaintContext& pd) override;
    void EvSize() override;
    void EvMouseHover(int x, int y) override;

    void CreateLevelBitmap(int width, int height);
    void DrawNumbersAndMarkings(LPaintContext& pd);
    void DrawLevelBar(LPaintContext& pd);

    // The bar's place in the control's pixels.
    int BarWidth() const { return widthPixels - leftMargin - rightMargin; }
    int BarHeight() const { return heightPixels - bottomMargin - (bShowScale ? heightPixels / 2 : 0); }
    int BarTop() const { return bShowScale && !bScaleBelow ? heightPixels / 2 : 0; }

    int leftMargin = 0;
    int rightMargin = 0;
    int scaleLabelOffset = 0;
    int bottomMargin = 0;
    // The channel count of the levels last drawn.
    uint8_t nChansLastDrawn = 0;
};
