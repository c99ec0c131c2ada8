/*
 * Paints lines, rectangles, gradients, textures and scaled fills into small bitmaps and checks the
 * pixels, together with the graphics state that is left behind. Tests build a PaintBitmap, pass
 * its pd to static LPaintSurface calls or to a Surface object, and then read back pixels, the fill
 * colour or the current matrix. Misuse is seen through a TraceCapture, which has to exist before
 * the call whose log lines are wanted. An unpainted pixel reads 0, so the zero checks just outside
 * a shape matter as much as the colour checks inside it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>

#include "kitbase/mac/lpaintsurface.h"
#include "platform/appkit/view.h"
#include "support/paintbitmap.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"

using testing::IsEmpty;

namespace {

class PaintSurfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no drawing call is reached
        // when ui::Start() returns false.
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
};

// A surface of a size, as the painters that derive from the paint surface are.
class Surface : public LPaintSurface {
public:
    Surface(int width, int height)
    {
        // SetScale and SetScaleFromLogicalExtents are called on an object, not statically, so the
        // size has to be in these fields before either is used. The tests give it the same size as
        // the bitmap.
        widthPixels = width;
        heightPixels = height;
    }
};

// A brush of a kind no fill knows.
class StrangeBrush : public LGuiBrush {
public:
    // Its colour is an ordinary opaque red and only the kind, 4, is out of line, so an untouched
    // bitmap is down to the kind and not to a missing colour.
    StrangeBrush() : LGuiBrush(4, LGuiColorAlpha(255, 0, 0)) {}
};

// From the top byte down: alpha FF, red FF, green 00, blue 00.
constexpr uint32_t kOpaqueRed = 0xFFFF0000;

// A rectangle from 10.5 to 15.5 has both edges cut down to whole pixels, 10 and 15. Columns 10 to
// 14 are therefore solid and nothing is blended at the ends.
TEST_F(PaintSurfaceTest, PaintRectangleOffTheGridIsLoggedAndTruncated)
{
    PaintBitmap bitmap(20, 5);
    bitmap.pd.ps = cg::MakeRect(10.5, 0, 5, 5);
    TraceCapture trace;
    // Without coordinates FillRect takes its area from pd.ps, which is why the paint rectangle is
    // changed first.
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(255, 0, 0));
    EXPECT_TRUE(trace.Contains("ASSERTION FAILED"));
    EXPECT_TRUE(trace.Contains("GetLeft"));
    EXPECT_EQ(0u, bitmap.Pixel(9, 2));
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(10, 2));
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(14, 2));
    EXPECT_EQ(0u, bitmap.Pixel(15, 2));

    // Within single precision's step of a whole pixel passes.
    PaintBitmap close(20, 5);
    // Single-precision values near 10 lie about 0.00000095 apart, so 10.00000005 rounds to 10
    // exactly and counts as on the grid.
    close.pd.ps = cg::MakeRect(10.00000005, 0, 5, 5);
    // A fresh capture keeps the assertion expected in the first half out of the ErrorLines check.
    TraceCapture quiet;
    EXPECT_EQ(10, close.pd.GetLeft());
    EXPECT_EQ(15, close.pd.GetRight());
    EXPECT_THAT(quiet.ErrorLines(), IsEmpty());
}

TEST_F(PaintSurfaceTest, LinesLieOnPixelCentresUnlessAskedNotTo)
{
    // (0, 5)-(10, 5) is stroked at (0.5, 5.5)-(10.5, 5.5): row 5 alone, half of column 0 and of
    // column 10 at the butt ends.
    PaintBitmap centred(20, 12);
    LPaintSurface::DrawLine(centred.pd, 0, 5, 10, 5);
    for (int x = 1; x <= 9; ++x) {
        EXPECT_EQ(255, PaintBitmap::Alpha(centred.Pixel(x, 5))) << x;
        EXPECT_EQ(0, PaintBitmap::Alpha(centred.Pixel(x, 4))) << x;
        EXPECT_EQ(0, PaintBitmap::Alpha(centred.Pixel(x, 6))) << x;
    }
    // Half coverage of 255 is 127.5, which may round either way, hence the tolerance.
    EXPECT_NEAR(128, PaintBitmap::Alpha(centred.Pixel(0, 5)), 2);
    EXPECT_NEAR(128, PaintBitmap::Alpha(centred.Pixel(10, 5)), 2);
    EXPECT_EQ(0, PaintBitmap::Alpha(centred.Pixel(11, 5)));

    // As given: the line runs along the border of rows 4 and 5, half over each.
    PaintBitmap asGiven(20, 12);
    asGiven.pd.bNoHalfPixelOffset = true;
    LPaintSurface::DrawLine(asGiven.pd, 0, 5, 10, 5);
    // Without the shift the line runs from x 0 to x 10 exactly, so column 0 is covered along its
    // whole width and the loop can start there. Column 10 stays clear.
    for (int x = 0; x <= 9; ++x) {
        EXPECT_NEAR(128, PaintBitmap::Alpha(asGiven.Pixel(x, 4)), 2) << x;
        EXPECT_NEAR(128, PaintBitmap::Alpha(asGiven.Pixel(x, 5)), 2) << x;
    }
    EXPECT_EQ(0, PaintBitmap::Alpha(asGiven.Pixel(10, 5)));
}

TEST_F(PaintSurfaceTest, PolylinesOfNoneOrOnePointDrawNothing)
{
    // The flag must be down again even when there is nothing to draw. If an early return left
    // bIsDrawingLines set, the next DrawLine would log an assertion, as the test after this one
    // shows.
    for (size_t count : {0u, 1u}) {
        PaintBitmap bitmap(10, 10);
        POINT point{3, 3};
        TraceCapture trace;
        LPaintSurface::DrawLines(bitmap.pd, &point, count);
        EXPECT_FALSE(bitmap.pd.bIsDrawingLines) << count;
        EXPECT_TRUE(bitmap.Untouched()) << count;
        EXPECT_THAT(trace.ErrorLines(), IsEmpty()) << count;
    }

    PaintBitmap bitmap(10, 10);
    // Three points give two segments, one along row 1 and one down column 8. The pixel (4, 4) lies
    // on the diagonal back from the last point to the first, so its zero alpha shows that the
    // corner is neither closed nor filled.
    POINT corner[] = {{1, 1}, {8, 1}, {8, 8}};
    LPaintSurface::DrawLines(bitmap.pd, corner, 3);
    EXPECT_FALSE(bitmap.pd.bIsDrawingLines);
    EXPECT_EQ(255, PaintBitmap::Alpha(bitmap.Pixel(4, 1)));
    EXPECT_EQ(255, PaintBitmap::Alpha(bitmap.Pixel(8, 4)));
    EXPECT_EQ(0, PaintBitmap::Alpha(bitmap.Pixel(4, 4)));
}

TEST_F(PaintSurfaceTest, LineWhileAPolylineIsOpenIsLoggedAndStillDrawn)
{
    PaintBitmap bitmap(10, 10);
    // Set by hand to look like an unfinished polyline. The assertion only logs, and the line must
    // still appear.
    bitmap.pd.bIsDrawingLines = true;
    TraceCapture trace;
    LPaintSurface::DrawLine(bitmap.pd, 0, 2, 9, 2);
    EXPECT_TRUE(trace.Contains("!pd.bIsDrawingLines"));
    EXPECT_EQ(255, PaintBitmap::Alpha(bitmap.Pixel(5, 2)));
    bitmap.pd.bIsDrawingLines = false;
}

TEST_F(PaintSurfaceTest, SolidFillLeavesItsColourSetAndUnknownBrushesPaintNothing)
{
    PaintBitmap bitmap(10, 10);
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(0, 0, 255), 2, 2, 3, 3);
    EXPECT_EQ(0xFF0000FFu, bitmap.Pixel(2, 2));
    EXPECT_EQ(0u, bitmap.Pixel(5, 5));
    double fill[4];
    // A solid fill leaves its own colour in the context, which a gradient fill must not do (see
    // the linear gradient test). Index 0 is red and index 2 is blue.
    bitmap.context->GetFillColor(fill);
    EXPECT_DOUBLE_EQ(1, fill[2]);
    EXPECT_DOUBLE_EQ(0, fill[0]);

    PaintBitmap untouched(10, 10);
    TraceCapture trace;
    LPaintSurface::FillRect(untouched.pd, StrangeBrush());
    EXPECT_TRUE(untouched.Untouched());
    EXPECT_TRUE(trace.Contains("Undefined brush type!"));
    // Exactly one line: the unknown kind is reported once and sets off no second complaint.
    EXPECT_EQ(1u, trace.ErrorLines().size());
}

TEST_F(PaintSurfaceTest, GradientStopsInterpolateBetweenTheirPair)
{
    // The first stop is red and the second blue, so red falls as blue rises: at 0.25 between stops
    // 0 and 1, red is 1 - 0.25 = 0.75 and blue 0.25. With both stops at 0.5 the span is zero and a
    // plain interpolation would divide 0 by 0, so the first stop's colour has to be taken as it
    // is.
    struct Case {
        float stopA, stopB, at;
        double red, blue;
    } cases[] = {
        {0.0f, 1.0f, 0.25f, 0.75, 0.25}, // a quarter of the way
        {0.0f, 1.0f, 0.0f, 1.0, 0.0},    // exactly a stop: its colour
        {0.0f, 1.0f, 1.0f, 0.0, 1.0},
        {0.5f, 0.5f, 0.5f, 1.0, 0.0},    // two stops at one position: the first
    };
    for (const Case& c : cases) {
        LPaintSurface::GradientStops stops;
        // Five floats to a stop: red, green, blue, alpha and then the position. The count below is
        // in stops, 2, not in floats, 10.
        float values[10] = {1, 0, 0, 1, c.stopA, 0, 0, 1, 1, c.stopB};
        stops.count = 2;
        stops.values = values;
        // The -1 values match no expected component, so one that the callback fails to write is
        // noticed.
        double in = c.at, out[4] = {-1, -1, -1, -1};
        LPaintSurface::_GradientStopCallback(&stops, &in, out);
        EXPECT_NEAR(c.red, out[0], 1e-6) << c.at;
        EXPECT_NEAR(0, out[1], 1e-6) << c.at;
        EXPECT_NEAR(c.blue, out[2], 1e-6) << c.at;
        EXPECT_NEAR(1, out[3], 1e-6) << c.at;
    }
}

TEST_F(PaintSurfaceTest, LinearGradientBrushPaintsItsStopsAndRestoresTheState)
{
    PaintBitmap bitmap(100, 10);
    LGuiBrushGradientLinear brush(0, 0, 100, 0);
    brush.AddStop(LGuiColorAlpha(255, 0, 0), 0);
    brush.AddStop(LGuiColorAlpha(0, 0, 255), 1);
    // Green belongs to neither stop, so the fill colour read back below tells whether the gradient
    // left the context as it found it.
    bitmap.context->SetRGBFillColor(0, 1, 0, 1);
    cg::AffineTransform before = bitmap.context->GetCTM();
    LPaintSurface::FillRect(bitmap.pd, brush, 0, 0, 100, 5);
    // Pixel 25 is sampled at its centre, 25.5 along.
    uint32_t quarter = bitmap.Pixel(25, 2);
    // (25 + 0.5) / 100 = 0.255 of the way: red is about 190 and blue about 65.
    EXPECT_NEAR(255 * 0.745, PaintBitmap::Red(quarter), 3);
    EXPECT_NEAR(255 * 0.255, PaintBitmap::Blue(quarter), 3);
    EXPECT_EQ(0, PaintBitmap::Alpha(bitmap.Pixel(25, 5))) << "clipped to its rectangle";
    double fill[4];
    bitmap.context->GetFillColor(fill);
    EXPECT_DOUBLE_EQ(1, fill[1]);
    EXPECT_TRUE(before == bitmap.context->GetCTM());
    // The clip is gone again.
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(0, 255, 0), 0, 6, 100, 4);
    // Row 8 lies below the gradient's rows 0 to 4, so a clip left over from that fill would hide
    // this one.
    EXPECT_EQ(0xFF00FF00u, bitmap.Pixel(50, 8));
}

TEST_F(PaintSurfaceTest, GradientBrushesOfFewerThanTwoStops)
{
    // None paints nothing; one paints its own colour (the stop pair would be read before the
    // first stop).
    for (int kind : {kLGuiBrushGradientLinear, kLGuiBrushGradientRadial}) {
        for (int stops : {0, 1}) {
            PaintBitmap bitmap(20, 20);
            LGuiBrushGradientLinear linear(0, 0, 20, 0);
            LGuiBrushGradientRadial radial(10, 10, 10, 10);
            // The cast gives both arms a common base type; two unrelated derived types would not
            // compile here. The reference binds to the chosen object itself, so AddStop changes
            // the brush that is then painted.
            LGuiBrushGradient& brush = kind == kLGuiBrushGradientLinear ? (LGuiBrushGradient&)linear : radial;
            if (stops == 1)
                brush.AddStop(LGuiColorAlpha(255, 0, 0), 0.3f);
            TraceCapture trace;
            LPaintSurface::FillRect(bitmap.pd, brush, 2, 2, 10, 10);
            if (stops == 0) {
                EXPECT_TRUE(bitmap.Untouched()) << kind;
            } else {
                // The rectangle covers pixels 2 to 11 both ways, so (11, 11) is the last one
                // painted and (12, 12) the first one clear. The pixel (2, 2) lies about 10.6 from
                // the radial centre, beyond its radius of 10, and must be solid too. The stop's
                // position of 0.3 makes no difference.
                EXPECT_EQ(kOpaqueRed, bitmap.Pixel(2, 2)) << kind;
                EXPECT_EQ(kOpaqueRed, bitmap.Pixel(11, 11)) << kind;
                EXPECT_EQ(0u, bitmap.Pixel(12, 12)) << kind;
            }
            EXPECT_THAT(trace.ErrorLines(), IsEmpty()) << kind << " " << stops;
        }
    }
}

TEST_F(PaintSurfaceTest, RadialGradientRunsFromTheEdgeToTheCentre)
{
    PaintBitmap bitmap(41, 41);
    // The centre, 20.5, is the middle of pixel 20. Position 0 is the edge and position 1 the
    // centre, so blue, the last stop, shows in the middle.
    LGuiBrushGradientRadial brush(20.5f, 20.5f, 20, 20);
    brush.AddStop(LGuiColorAlpha(255, 0, 0), 0);
    brush.AddStop(LGuiColorAlpha(0, 0, 255), 1);
    cg::AffineTransform before = bitmap.context->GetCTM();
    LPaintSurface::FillRect(bitmap.pd, brush, 0, 0, 41, 41);
    EXPECT_GT(PaintBitmap::Blue(bitmap.Pixel(20, 20)), 240);
    // The middle of pixel (20, 1) is 19 of the 20 units out, which is position 0.05. Red is then
    // 255 * 0.95, about 242, just over the limit.
    EXPECT_GT(PaintBitmap::Red(bitmap.Pixel(20, 1)), 240);
    EXPECT_GT(PaintBitmap::Red(bitmap.Pixel(0, 0)), 250) << "beyond the edge the first stop goes on";
    EXPECT_TRUE(before == bitmap.context->GetCTM());

    PaintBitmap flat(41, 41);
    // An ellipse without width has no inside. Nothing at all is painted then, not even the first
    // stop's colour, which otherwise goes on beyond the edge.
    LGuiBrushGradientRadial noWidth(20, 20, 0, 20);
    noWidth.AddStop(LGuiColorAlpha(255, 0, 0), 0);
    noWidth.AddStop(LGuiColorAlpha(0, 0, 255), 1);
    LPaintSurface::FillRect(flat.pd, noWidth, 0, 0, 41, 41);
    EXPECT_TRUE(flat.Untouched());
}

TEST_F(PaintSurfaceTest, VerticalTwoColourGradientEndsAtItsRectangle)
{
    PaintBitmap bitmap(20, 120);
    // Smaller than the bitmap both ways, leaving room at the right and below to catch paint that
    // runs over.
    bitmap.pd.ps = cg::MakeRect(0, 0, 10, 100);
    LPaintSurface::FillRectGradientVertical(bitmap.pd, LGuiColor(255, 0, 0), LGuiColor(0, 0, 255));
    uint32_t top = bitmap.Pixel(5, 0), bottom = bitmap.Pixel(5, 99), middle = bitmap.Pixel(5, 50);
    // Row 0 is sampled at its middle, 0.5 of 100 rows down, so red is about 253.7 and not a full
    // 255. Row 99 mirrors it, and row 50, at 0.505, has a red of about 126.
    EXPECT_GE(PaintBitmap::Red(top), 252);
    EXPECT_LE(PaintBitmap::Blue(top), 3);
    EXPECT_GE(PaintBitmap::Blue(bottom), 252);
    EXPECT_LE(PaintBitmap::Red(bottom), 3);
    EXPECT_NEAR(127, PaintBitmap::Red(middle), 3);
    EXPECT_EQ(255, PaintBitmap::Alpha(middle));
    // The column just right of the rectangle and the row just below it, each over the whole
    // bitmap, must stay empty.
    for (int y = 0; y < 120; ++y)
        EXPECT_EQ(0u, bitmap.Pixel(10, y)) << y;
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(0u, bitmap.Pixel(x, 100)) << x;
}

TEST_F(PaintSurfaceTest, TextureBrushPaintsItsTileInOpaqueBlack)
{
    // A 4 x 4 picture whose left half is opaque (red) and right half clear: its shape tiles in
    // black, columns 0, 1, 4, 5.
    QImage picture(4, 4, QImage::Format_ARGB32);
    // A new QImage of a given size holds uninitialised pixels, so the right half has to be cleared
    // explicitly.
    picture.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            picture.setPixelColor(x, y, Qt::red);
    std::string path = ScratchPath("tile.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    LGuiImage tile;
    ASSERT_TRUE(tile.cocoaImage.LoadFile(path.c_str()));

    PaintBitmap bitmap(10, 10);
    // The tile must come out black although the current fill colour is green, which shows that the
    // texture does not take its colour from the context.
    bitmap.context->SetRGBFillColor(0, 1, 0, 1);
    LPaintSurface::FillRect(bitmap.pd, LGuiTextureBrush(&tile), 0, 0, 8, 8);
    for (int x = 0; x < 8; ++x) {
        // With a tile 4 wide, x = 5 gives 5 % 4 = 1 and is painted, while x = 6 gives 2 and stays
        // clear.
        bool painted = x % 4 < 2;
        EXPECT_EQ(painted ? 0xFF000000u : 0u, bitmap.Pixel(x, 3)) << x;
    }
    EXPECT_EQ(0u, bitmap.Pixel(8, 3));
    EXPECT_EQ(0u, bitmap.Pixel(0, 8));
    // The state before the fill is back.
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(0, 255, 0), 8, 8, 2, 2);
    // This pixel lies outside the 8 x 8 texture fill, so a clip that had not been undone would
    // keep it empty.
    EXPECT_EQ(0xFF00FF00u, bitmap.Pixel(9, 9));

    // Without a picture: logged, nothing painted.
    for (bool withObject : {false, true}) {
        LGuiImage empty;
        PaintBitmap none(10, 10);
        TraceCapture trace;
        // A null image pointer and an image object that never loaded a picture both end at the
        // same logged check.
        LPaintSurface::FillRect(none.pd, LGuiTextureBrush(withObject ? &empty : nullptr), 0, 0, 8, 8);
        EXPECT_TRUE(trace.Contains("pImage->IsValid()"));
        EXPECT_TRUE(none.Untouched());
    }
}

TEST_F(PaintSurfaceTest, ScaleModes)
{
    // The scale divides: a factor of 2 turns the matrix's 1 into 0.5. For 2 and 4 the independent
    // modes use 1/2 and 1/4, while the uniform ones give 0.5 on both axes. The last row passes a
    // mode outside the named ones and expects the same matrix as kScaleIndependent.
    struct Case {
        float sx, sy;
        LPaintSurface::ScaleMode mode;
        cg::AffineTransform expected;
    } cases[] = {
        // From the flipped device matrix of a 100-pixel-high surface, (1, 0, 0, -1, 0, 100).
        {2, 4, LPaintSurface::kScaleUniform, {0.5, 0, 0, -0.5, 0, 100}},
        {2, 4, LPaintSurface::kScaleIndependent, {0.5, 0, 0, -0.25, 0, 100}},
        // Resetting: the matrix becomes (1, 0, 0, -1, tx, ty - 1) before the scale.
        {2, 2, LPaintSurface::kScaleResetIndependent, {0.5, 0, 0, -0.5, 0, 99}},
        {2, 4, LPaintSurface::kScaleResetUniform, {0.5, 0, 0, -0.5, 0, 99}},
        {2, 4, (LPaintSurface::ScaleMode)7, {0.5, 0, 0, -0.25, 0, 100}},
    };
    for (const Case& c : cases) {
        PaintBitmap bitmap(200, 100);
        Surface surface(200, 100);
        // Neither -7 is an expected answer, so both outputs have to be written. The reported point
        // is (1, 99) in each row, also where the matrix keeps its offset of 100.
        float outX = -7, outY = -7;
        surface.SetScale(bitmap.pd, c.sx, c.sy, outX, outY, c.mode);
        EXPECT_FLOAT_EQ(1, outX) << c.mode;
        EXPECT_FLOAT_EQ(99, outY) << c.mode;
        // An exact comparison works because 0.5 and 0.25 have exact binary forms.
        EXPECT_TRUE(c.expected == bitmap.context->GetCTM()) << c.mode;
    }

    // Doubling shows in the pixels: a 5 x 5 fill covers 10 x 10.
    PaintBitmap bitmap(20, 20);
    Surface surface(20, 20);
    float outX, outY;
    surface.SetScale(bitmap.pd, 0.5f, 0.5f, outX, outY, LPaintSurface::kScaleUniform);
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(255, 0, 0), 0, 0, 5, 5);
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(9, 9));
    EXPECT_EQ(0u, bitmap.Pixel(10, 10));
    float x, y;
    surface.GetScale(bitmap.pd, x, y);
    EXPECT_FLOAT_EQ(0.5f, x);
    // GetScale answers in the same terms as SetScale: the matrix holds 2 and -2, whose inverses
    // are 0.5 and -0.5. The minus sign comes from the flipped y axis.
    EXPECT_FLOAT_EQ(-0.5f, y);
}

TEST_F(PaintSurfaceTest, ZeroScaleChangesNothingButStillReportsWhereThePointLies)
{
    PaintBitmap bitmap(200, 100);
    Surface surface(200, 100);
    cg::AffineTransform before = bitmap.context->GetCTM();
    float outX = -7, outY = -7;
    // A zero factor has no inverse. Even in a resetting mode the matrix must stay exactly as it
    // was, so the reset may not happen before the zero is noticed.
    surface.SetScale(bitmap.pd, 0, 2, outX, outY, LPaintSurface::kScaleResetUniform);
    EXPECT_TRUE(before == bitmap.context->GetCTM());
    EXPECT_FLOAT_EQ(1, outX);
    EXPECT_FLOAT_EQ(99, outY);

    // Set again so that the second call cannot pass on the values the first one wrote. An extent
    // of 0 has to be refused just as a factor of 0 is.
    outX = outY = -7;
    surface.SetScaleFromLogicalExtents(bitmap.pd, 50, 0, outX, outY, LPaintSurface::kScaleResetUniform);
    EXPECT_TRUE(before == bitmap.context->GetCTM());
    EXPECT_FLOAT_EQ(1, outX);
    EXPECT_FLOAT_EQ(99, outY);
}

TEST_F(PaintSurfaceTest, LogicalExtentsFillTheSurface)
{
    // For kScaleIndependent the factors are 200 / 50 = 4 and 100 / 25 = 4. The value for d is
    // negative because the matrix starts out flipped.
    struct Case {
        LPaintSurface::ScaleMode mode;
        double a, d;
    } cases[] = {
        {LPaintSurface::kScaleResetUniform, 2, -2},
        {LPaintSurface::kScaleUniform, 2, -2},
        {LPaintSurface::kScaleIndependent, 4, -4},
    };
    for (const Case& c : cases) {
        PaintBitmap bitmap(200, 100);
        Surface surface(200, 100);
        float outX, outY;
        surface.SetScaleFromLogicalExtents(bitmap.pd, 50, 25, outX, outY, c.mode);
        cg::AffineTransform ctm = bitmap.context->GetCTM();
        EXPECT_DOUBLE_EQ(c.a, ctm.a) << c.mode;
        EXPECT_DOUBLE_EQ(c.d, ctm.d) << c.mode;
    }
}

TEST_F(PaintSurfaceTest, ClearingABitmapMakesThePaintRectangleTransparent)
{
    PaintBitmap bitmap(10, 10);
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(255, 0, 0));
    bitmap.pd.ps = cg::MakeRect(2, 2, 3, 3);
    // Clearing has to replace pixels. Painting a transparent colour over the red in the usual way
    // would leave the red there.
    LPaintSurface::Clear(bitmap.pd);
    EXPECT_EQ(0u, bitmap.Pixel(2, 2));
    EXPECT_EQ(0u, bitmap.Pixel(4, 4));
    // The cleared area ends at pixel 4, so (5, 5) and (1, 1) are its nearest diagonal neighbours
    // and must keep their red.
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(5, 5));
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(1, 1));
}

TEST_F(PaintSurfaceTest, FontScopePutsTheEarlierFontBack)
{
    PaintBitmap bitmap(10, 10);
    ASSERT_TRUE(bitmap.pd.fontCurrent.IsValid());
    EXPECT_FLOAT_EQ(13, bitmap.pd.fontCurrent.GetSizef());
    LGuiFont big(30, false, false, false, nullptr, false);
    {
        LFontRestoreScope scope(bitmap.pd, big);
        EXPECT_FLOAT_EQ(30, bitmap.pd.fontCurrent.GetSizef());
    }
    EXPECT_FLOAT_EQ(13, bitmap.pd.fontCurrent.GetSizef());
    // Putting the 13 font back is itself a font change, so afterwards fontPrevious holds the 30
    // font that was current inside the scope.
    EXPECT_FLOAT_EQ(30, bitmap.pd.fontPrevious.GetSizef());
}

TEST_F(PaintSurfaceTest, ClientAreaOfABitmapIsThePaintRectangle)
{
    PaintBitmap bitmap(30, 20);
    int width = 0, height = 0;
    // The test sets no hView, so the size comes from pd.ps. The next test shows a view taking over
    // as the source.
    bitmap.pd.GetClientAreaDimensions(width, height);
    EXPECT_EQ(30, width);
    EXPECT_EQ(20, height);
}

TEST_F(PaintSurfaceTest, ClientAreaAndClearingOfAViewOutsideAWindow)
{
    // A view in no window: its bounds, unscaled and truncated. Clearing it asks for a redisplay
    // and paints nothing over what is there.
    appkit::View* view = new appkit::View(appkit::MakeRect(0, 0, 30.7, 20.2));
    PaintBitmap bitmap(40, 30);
    LPaintSurface::FillRect(bitmap.pd, LGuiSolidBrush(255, 0, 0));
    // Set only after the red fill, so that fill is plain bitmap painting and gives the later Clear
    // something it must leave alone.
    bitmap.pd.hView = view;
    int width = 0, height = 0;
    bitmap.pd.GetClientAreaDimensions(width, height);
    EXPECT_EQ(30, width);
    EXPECT_EQ(20, height);
    int before = view->DisplayRequests();
    LPaintSurface::Clear(bitmap.pd);
    EXPECT_EQ(before + 1, view->DisplayRequests());
    EXPECT_EQ(kOpaqueRed, bitmap.Pixel(5, 5));
    // Detached before the Release, so that pd does not keep pointing at a view this test has given
    // up.
    bitmap.pd.hView = nullptr;
    view->Release();
}

} // namespace
