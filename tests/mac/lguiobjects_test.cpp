/*
 * Checks the wrappers for fonts, colours, brushes, pictures and the cursor by what they draw,
 * report and trace. GuiObjectsTest skips a test when the application object cannot be started.
 * ResourcesTest adds a scratch bundle: Picture writes files of one colour into it, and Drawn
 * paints a loaded picture into a bitmap, so the colour found tells which file was chosen. Many
 * refusals show up only as trace lines, so a TraceCapture has to exist before the call it watches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageiterator.h"
#include "kitbase/mac/lcgimagerefreader.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintsurface.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/image.h"
#include "support/paintbitmap.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"

using testing::IsEmpty;

namespace {

class GuiObjectsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
};

// ---- Fonts

TEST_F(GuiObjectsTest, FontsByFaceWeightAndTraits)
{
    // With weight 0 the two flags decide: bold gives 0.5 and plain -0.25. With a face and a weight
    // the number decides, so 900 yields the bold trait and 1.0 although the bold flag is false. A
    // face that is itself a bold font name brings the bold trait without flag or weight.
    struct Case {
        const char* face;
        int weight;
        bool bold, italic;
        bool systemFont;
        unsigned traits;
        double weightTrait;
    } cases[] = {
        {"DejaVu Sans", 400, false, false, false, 0, -0.25},
        {"DejaVu Sans", 500, false, false, false, 0, 0.0},
        {"DejaVu Sans", 900, false, false, false, appkit::kFontBoldTrait, 1.0},
        {"DejaVu Sans", 0, true, true, false, appkit::kFontBoldTrait | appkit::kFontItalicTrait, 0.5},
        // A font name rather than a family.
        {"DejaVuSans-Bold", 0, false, false, false, appkit::kFontBoldTrait, 0.5},
        // Unknown: the system font with the same traits.
        {"No Such Face At All", 0, true, false, true, appkit::kFontBoldTrait, 0.5},
        {"No Such Face At All", 0, false, true, true, appkit::kFontItalicTrait, -0.25},
        // Without a face the weight is not used.
        {nullptr, 900, false, false, true, 0, -0.25},
        {"", 900, false, false, true, 0, -0.25},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so the row without a face gets
        // a printable name.
        std::string name = std::string(c.face ? c.face : "(null)") + " " + std::to_string(c.weight);
        LGuiFont font;
        font.CocoaFontCreate(c.face, 20, c.bold, c.italic, c.weight);
        ASSERT_TRUE(font.IsValid()) << name;
        EXPECT_EQ(c.systemFont, font.IsSystemFont()) << name;
        EXPECT_EQ(c.traits, font.font.SymbolicTraits()) << name;
        EXPECT_NEAR(c.weightTrait, font.font.WeightTrait(), 1e-6) << name;
        EXPECT_FLOAT_EQ(20, font.GetSizef()) << name;
        // Holds for the system font rows too, so the family name cannot tell a fallback from a
        // match; only IsSystemFont does.
        EXPECT_EQ("DejaVu Sans", font.font.FamilyName()) << name;
    }
    // A heavy weight picks the bold face of the family.
    LGuiFont heavy(20, 900, 2, false, false, "DejaVu Sans", false);
    EXPECT_GE(heavy.font.ResolvedWeight(), 700);
    LGuiFont regular(20, 400, 2, false, false, "DejaVu Sans", false);
    EXPECT_LT(regular.font.ResolvedWeight(), 600);
    EXPECT_FLOAT_EQ(-0.25f, LGuiFont::WeightTrait(400));
    EXPECT_FLOAT_EQ(0.5f, LGuiFont::WeightTrait(700));
}

TEST_F(GuiObjectsTest, UnknownFaceIsTracedAndBoldWithAWeightIsAnError)
{
    TraceCapture trace;
    LGuiFont unknown(13, false, false, false, "No Such Face At All", false);
    EXPECT_TRUE(trace.Contains("Can't create cocoa font using font name 'No Such Face At All'. Using system font "
                               "instead"));
    // Falling back to the system font is traced but is no error. This has to be checked before the
    // next font, whose failed check goes into the same capture.
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
    LGuiFont both;
    // Bold and a weight are two ways to say the same thing, and giving both trips the check on
    // bBold; a usable font is still made.
    both.CocoaFontCreate("DejaVu Sans", 13, true, false, 400);
    EXPECT_TRUE(trace.Contains("!bBold"));
    EXPECT_TRUE(both.IsValid());
}

TEST_F(GuiObjectsTest, FontSizesAndCopies)
{
    // The flags after the size are bold, underline and italic, and the one after the face is
    // strikeout, so this font is underlined and struck out.
    LGuiFont font(20, false, true, false, nullptr, true);
    LGuiFont other(20, false, false, false, nullptr, false);
    // The sign of a size is dropped: -12 and 12 give equal fonts. They are equal even though only
    // one is underlined and struck out, so those two styles live in the wrapper and not in the
    // platform font.
    font.SetSize(-12);
    other.SetSize(12);
    EXPECT_TRUE(font.font.IsEqual(other.font));
    EXPECT_FLOAT_EQ(12, font.GetSizef());
    EXPECT_TRUE(font.IsUnderlined());
    EXPECT_TRUE(font.IsStrikeout());

    LGuiFontEx copy(font);
    EXPECT_TRUE(copy.font.IsEqual(font.font));
    EXPECT_TRUE(copy.IsUnderlined());
    TraceCapture trace;
    // Copying an invalid font is allowed and leaves no error line. The braces matter: with
    // parentheses this line would declare a function.
    LGuiFontEx none{LGuiFont()};
    EXPECT_FALSE(none.IsValid());
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());

    // An invalid font is refused and stays so.
    LGuiFont invalid;
    // Unlike the copy above, resizing a font that was never created trips the validity check, and
    // its size stays 0.
    invalid.SetSize(12);
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(0, invalid.GetSizef());
    EXPECT_TRUE(trace.Contains("IsValid()"));
}

TEST_F(GuiObjectsTest, ItalicConversionsOfTheSystemFont)
{
    LGuiFont italic(13, false, false, true, nullptr, false);
    EXPECT_TRUE(italic.IsSystemFont());
    EXPECT_EQ(appkit::kFontItalicTrait, italic.font.SymbolicTraits());
    LGuiFont boldItalic(13, true, false, true, nullptr, false);
    EXPECT_EQ(appkit::kFontItalicTrait | appkit::kFontBoldTrait, boldItalic.font.SymbolicTraits());
    // The font made in one go must equal one made in two steps, the bold system font first and the
    // italic trait after it.
    EXPECT_TRUE(boldItalic.font.IsEqual(appkit::Font::ConvertToHaveTrait(appkit::Font::BoldSystemFontOfSize(13),
                                                                         appkit::kFontItalicTrait)));
}

TEST_F(GuiObjectsTest, FontsDerivedFromNoControlAndFromADialog)
{
    LGuiFont scaled;
    // Without a control the base is the system font at 13 points, so a factor of 0.8 gives 10.4.
    // The factor is a float, hence the tolerance.
    scaled.CreateFromControl(nullptr, 0.8f, nullptr, 0, 0, 0, 0);
    EXPECT_NEAR(0.8 * 13, scaled.GetSizef(), 1e-4);
    EXPECT_EQ(0u, scaled.font.SymbolicTraits());
    EXPECT_FALSE(scaled.IsUnderlined());

    LGuiFont styled;
    styled.CreateFromControl(nullptr, 1, "DejaVu Sans", 2, 1, 2, 0);
    EXPECT_EQ(appkit::kFontBoldTrait, styled.font.SymbolicTraits());
    EXPECT_TRUE(styled.IsUnderlined());
    EXPECT_FALSE(styled.IsStrikeout());
    EXPECT_FALSE(styled.IsSystemFont());

    // A dialog of no window is on the main screen, at scale 1 here.
    LGuiFont dialog;
    // The 2 is added to the base of 13 points and is not a factor, which gives 15.
    dialog.CreateFromDialog(nullptr, 2, true, true);
    EXPECT_FLOAT_EQ(15, dialog.GetSizef());
    EXPECT_EQ(appkit::kFontBoldTrait, dialog.font.SymbolicTraits());
    EXPECT_TRUE(dialog.IsUnderlined());
}

// ---- Colours and brushes

TEST_F(GuiObjectsTest, EightBitColoursLiveInTheHighByte)
{
    LGuiColor grey(128, 128, 128);
    // The eight bits are shifted up and the low byte stays zero: 128 becomes 0x8000, not 0x8080.
    EXPECT_EQ(0x8000, grey.rgb.red);
    EXPECT_EQ(0x8000, grey.rgb.green);
    EXPECT_EQ(0x8000, grey.rgb.blue);
    // The fraction is 128 / 255 = 0.50196. Dividing the stored 0x8000 by 0xFFFF would give
    // 0.50001, which is outside the tolerance.
    EXPECT_NEAR(0.502, grey.RedF(), 0.0005);

    PaintBitmap bitmap(4, 4);
    // The extra parentheses keep this from being read as the declaration of a function named
    // brush. No alpha is given, and the fill below has to come out opaque.
    LGuiSolidBrush brush((LGuiColorAlpha(grey)));
    brush.Apply(bitmap.context.get());
    double fill[4];
    bitmap.context->GetFillColor(fill);
    EXPECT_NEAR(128 / 255.0, fill[0], 0.0005);
    EXPECT_NEAR(1, fill[3], 1e-6);
    LPaintSurface::FillRect(bitmap.pd, brush);
    // The grey has to survive the way through the 16-bit colour and the fraction unchanged, as
    // 0x80 in each channel.
    EXPECT_EQ(0xFF808080u, bitmap.Pixel(1, 1));

    // The transparent brush paints nothing.
    PaintBitmap clear(4, 4);
    LPaintSurface::FillRect(clear.pd, LGuiTransparentBrush());
    EXPECT_TRUE(clear.Untouched());
}

// ---- Pictures from the resources

// A bundle of the program in the scratch world, with picture folders.
class ResourcesTest : public GuiObjectsTest {
protected:
    void SetUp() override
    {
        GuiObjectsTest::SetUp();
        // A skip in the base SetUp leaves only that function, so it has to be asked for here
        // before the bundle is made.
        if (IsSkipped())
            return;
        scratch = std::make_unique<ScopedScratchBundle>();
        bundle = scratch->Folder();
        base = scratch->PictureFolder();
    }
    // Also runs after a skipped SetUp, when scratch is still null and the reset does nothing.
    void TearDown() override { scratch.reset(); }

    // A 16 x 16 picture of one colour in "<base>/<kind>/<name>.<kind>".
    void Picture(const std::string& name, const std::string& kind, QColor color, const char* format = nullptr)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on and fails later at the
        // load.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/" + kind)));
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        std::string path = base + "/" + kind + "/" + name + "." + kind;
        // The kind serves as folder, extension and, unless a format is given, as the name of Qt's
        // image writer. Cursor files pass "ico" because their extension and their writer differ.
        ASSERT_TRUE(image.save(QString::fromStdString(path), format ? format : kind.c_str())) << path;
    }

    // The colour the picture draws in the middle.
    static uint32_t Drawn(const LGuiImage& image)
    {
        PaintBitmap bitmap(16, 16);
        image.Draw(bitmap.context.get(), 0, 0, 16, 16);
        // Clears the low four bits of each colour channel and keeps alpha whole, so a JPEG pixel
        // of 0xFF03FDFE and an exact cyan both become 0xFF00F0F0.
        return bitmap.Pixel(8, 8) & 0xFFF0F0F0; // JPEG is near, not exact
    }

    std::unique_ptr<ScopedScratchBundle> scratch;
    std::string bundle;
    std::string base;
};

// Colours as Drawn returns them, with the low bits cleared; a raw pixel of pure red is 0xFFFF0000
// and would not match kRed.
constexpr uint32_t kRed = 0xFFF00000, kGreen = 0xFF00F000, kBlue = 0xFF0000F0, kYellow = 0xFFF0F000,
                   kCyan = 0xFF00F0F0;

TEST_F(ResourcesTest, PicturesByNameTryTiffThenIcnsThenPng)
{
    // Each kind has its own colour, red for tiff, green for icns and blue for png. "both" has no
    // tiff and so must give green, "all" gives red, and "305" falls through to its png.
    Picture("both", "icns", Qt::green);
    Picture("both", "png", Qt::blue);
    Picture("all", "tiff", Qt::red);
    Picture("all", "icns", Qt::green);
    Picture("all", "png", Qt::blue);
    Picture("305", "png", Qt::blue);
    struct Case {
        const char* name;
        uint32_t color;
    } cases[] = {{"both", kGreen}, {"all", kRed}, {"305", kBlue}};
    for (const Case& c : cases) {
        LGuiImage image;
        ASSERT_TRUE(image.LoadFromResource(c.name)) << c.name;
        EXPECT_EQ(c.color, Drawn(image)) << c.name;
    }

    // A name without a picture keeps the one loaded before.
    LGuiImage image;
    ASSERT_TRUE(image.LoadFromResource("all"));
    TraceCapture trace;
    EXPECT_FALSE(image.LoadFromResource("missing"));
    EXPECT_TRUE(trace.Contains("File not found with resource:"));
    // Still red, so the failed load did not touch the picture already held.
    EXPECT_EQ(kRed, Drawn(image));

    // A number is looked up as the name "305", which finds the png written above.
    LGuiIcon icon(305);
    EXPECT_TRUE(icon.IsValid());
    EXPECT_EQ(16, icon.size);
    EXPECT_NE(nullptr, icon.GetCocoaImage());
}

TEST_F(ResourcesTest, JpegPicturesPreferCursorsAndNeverLoadBitmaps)
{
    // Picture 10 exists in four kinds and must come out yellow, the cursor. Picture 11 shows that
    // png goes before jpg, and 12 that jpg is used when nothing else is there.
    Picture("10", "cur", Qt::yellow, "ico");
    Picture("10", "tiff", Qt::red);
    Picture("10", "png", Qt::blue);
    Picture("10", "jpg", Qt::cyan);
    Picture("11", "png", Qt::blue);
    Picture("11", "jpg", Qt::cyan);
    Picture("12", "jpg", Qt::cyan);
    Picture("13", "bmp", Qt::red);
    struct Case {
        int id;
        uint32_t color;
    } cases[] = {{10, kYellow}, {11, kBlue}, {12, kCyan}};
    for (const Case& c : cases) {
        LGuiJPG image(c.id);
        ASSERT_TRUE(image.IsValid()) << c.id;
        EXPECT_EQ(c.color, Drawn(image)) << c.id;
    }

    TraceCapture trace;
    LGuiJPG bitmapOnly;
    // The bmp file exists and is still not loaded; that is traced with the name of a build switch
    // and not as an error.
    EXPECT_FALSE(bitmapOnly.LoadFromResource("13"));
    EXPECT_FALSE(bitmapOnly.IsValid());
    EXPECT_TRUE(trace.Contains("BUILD_SUPPORT_MAC_GUIOBJECTS_BMP"));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());

    // A constructor cannot return a result, so a failed load shows only in IsValid and in this
    // trace line.
    LGuiJPG byId(13);
    EXPECT_FALSE(byId.IsValid());
    EXPECT_TRUE(trace.Contains("LGuiJPG::LoadFromResource(int) unable to load resource: 13"));
}

TEST_F(ResourcesTest, DisplaySizeAndDrawingParts)
{
    // Left half red, right half blue, 16 x 8.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/png")));
    // The two halves differ, so a shifted, mirrored or wrongly cut picture shows up in the pixels
    // below.
    QImage halves(16, 8, QImage::Format_ARGB32);
    halves.fill(Qt::blue);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            halves.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(halves.save(QString::fromStdString(base + "/png/halves.png")));
    LGuiImage image;
    ASSERT_TRUE(image.LoadFromResource("halves"));

    int width = 0, height = 0;
    // A display size counts only when both values are set: 10 by 0 still reports the natural 16 by
    // 8, while 10 by 4 is reported as given.
    image.width = 10;
    image.height = 0;
    EXPECT_TRUE(image.GetSize(width, height));
    EXPECT_EQ(16, width);
    EXPECT_EQ(8, height);
    image.height = 4;
    image.GetSize(width, height);
    EXPECT_EQ(10, width);
    EXPECT_EQ(4, height);
    // Back to the natural size, so the drawing below does not depend on the values tried above.
    image.width = image.height = 0;

    // The whole picture as a part draws exactly as the picture.
    PaintBitmap whole(20, 12), part(20, 12);
    image.Draw(whole.context.get(), 2, 2, 16, 8);
    image.DrawSubImage(part.context.get(), 2, 2, 16, 8, 0, 0, 16, 8);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(whole.Pixel(x, y), part.Pixel(x, y)) << x << "," << y;
    // Drawn at 2,2, the picture covers columns 2 to 17. Column 3 is its column 1, in the red half,
    // and column 17 is its last, in the blue half.
    EXPECT_EQ(0xFFFF0000u, whole.Pixel(3, 3));
    EXPECT_EQ(0xFF0000FFu, whole.Pixel(17, 3));

    // The right half stretched over the whole rectangle.
    PaintBitmap right(20, 12);
    // The last four numbers are the part inside the picture, here the 8 by 8 square from column 8.
    // Pixel 3,3 was red for the whole picture and is blue now.
    image.DrawSubImage(right.context.get(), 2, 2, 16, 8, 8, 0, 8, 8);
    EXPECT_EQ(0xFF0000FFu, right.Pixel(3, 3));

    // Half opacity.
    PaintBitmap faint(20, 12);
    image.DrawTransparent(faint.context.get(), 2, 2, 0.5f);
    // Half of 255 is 127.5, so either rounding passes.
    EXPECT_NEAR(128, PaintBitmap::Alpha(faint.Pixel(3, 3)), 1);

    TraceCapture trace;
    LGuiImage none;
    PaintBitmap empty(4, 4);
    // Three refusals follow, each with its own trace line: two for a picture that was never
    // loaded, and one for a valid picture whose x of -40000 lies below the limit of -32000.
    none.Draw(empty.context.get(), 0, 0, 4, 4);
    none.DrawSubImage(empty.context.get(), 0, 0, 4, 4, 0, 0, 4, 4);
    image.Draw(empty.context.get(), -40000, 0, 4, 4);
    EXPECT_TRUE(trace.Contains("LGuiImage::Draw image is not valid!"));
    EXPECT_TRUE(trace.Contains("LGuiImage::DrawSubImage image is not valid!"));
    EXPECT_TRUE(trace.Contains("x >= -32000"));
}

TEST_F(ResourcesTest, ImageListItemsHoldTheirPicture)
{
    Picture("item", "png", Qt::red);
    LGuiImage image;
    ASSERT_TRUE(image.LoadFromResource("item"));
    LGuiImageList list;
    list.AddTop(new LGuiImageListItem(image.cocoaImage.image));
    // Released before the item is read, so the size below can only come from a reference the item
    // holds itself.
    image.Release();
    LGuiImageListItem* item = list.pHead;
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(16, item->image->GetSize().width);
}

// ---- The cursor

TEST_F(GuiObjectsTest, CursorRestoreShowsTheArrow)
{
    // Starts from another shape, so finding the arrow afterwards proves that Restore set it.
    appkit::CursorSet(appkit::CursorKind::PointingHand);
    LGuiCursor cursor;
    cursor.Restore();
    EXPECT_EQ(appkit::CursorKind::Arrow, appkit::CurrentCursor());
    EXPECT_FALSE(appkit::CursorIsHidden());

    appkit::CursorHide();
    // Hiding has two halves, the platform's state and this flag, and Restore has to undo both. The
    // flag is static, so leaving it set would carry over to other cursors.
    LGuiCursor::bHidden = true;
    cursor.Restore();
    EXPECT_FALSE(appkit::CursorIsHidden());
    EXPECT_FALSE(LGuiCursor::bHidden);
}

} // namespace

// A picture made from a pixel buffer shows the buffer's pixels, with their alpha or opaque.
TEST_F(GuiObjectsTest, PictureFromAnImageBuffer)
{
    LImageBuffer buffer(LImageFormat(pfB8G8R8A8, 2, 1, false));
    // The colour takes blue first and alpha last: this pixel is opaque blue, drawn as 0xFF0000FF,
    // and the next one is red with alpha 128.
    LImageIterator(buffer, 0, 0, 1, 1).Write(LPixelColour(255, 0, 0, 255));
    LImageIterator(buffer, 1, 0, 1, 1).Write(LPixelColour(0, 0, 255, 128));
    struct Case {
        bool ignoreAlpha;
        uint32_t second;
    };
    for (Case c : {Case{false, 0x80FF0000u}, Case{true, 0xFFFF0000u}}) {
        SCOPED_TRACE(c.ignoreAlpha);
        LGuiImage image;
        ASSERT_TRUE(image.SetFromImageBuffer(buffer, c.ignoreAlpha));
        int width = 0, height = 0;
        ASSERT_TRUE(image.GetSize(width, height));
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 1);
        PaintBitmap bitmap(2, 1);
        image.Draw(bitmap.context.get(), 0, 0, 2, 1);
        EXPECT_EQ(bitmap.Pixel(0, 0), 0xFF0000FFu);
        // Only the top byte of the expected value is used: 0x80FF0000 gives 128, and 0xFFFF0000
        // gives 255 when alpha is ignored. Red stays 255 in both cases, so the value read back is
        // not scaled by alpha.
        EXPECT_NEAR((double)PaintBitmap::Alpha(bitmap.Pixel(1, 0)), (double)(c.second >> 24), 1);
        EXPECT_EQ(PaintBitmap::Red(bitmap.Pixel(1, 0)), 255);
    }
    // An empty buffer gives no picture, and the earlier one is gone.
    LGuiImage image;
    ASSERT_TRUE(image.SetFromImageBuffer(buffer, false));
    // Differs from a failed LoadFromResource, which keeps the earlier picture.
    EXPECT_FALSE(image.SetFromImageBuffer(LImageBuffer(), false));
    EXPECT_FALSE(image.IsValid());
}

TEST_F(GuiObjectsTest, PictureFromGraphicsImagesKeepsTheSecondFirst)
{
    // The two sizes differ, so the width of 4 found below shows that the second image sets the
    // size of the picture.
    LImageBuffer small(LImageFormat(pfB8G8R8A8, 2, 2, false));
    LImageBuffer large(LImageFormat(pfB8G8R8A8, 4, 4, false));
    LCGImageRefReader reader;
    cg::Image* first = reader.CreateImageRefFromImageBuffer(small, false);
    cg::Image* second = reader.CreateImageRefFromImageBuffer(large, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    LGuiCocoaImage picture;
    picture.CreateFromCGImage(first, second);
    ASSERT_TRUE(picture.IsValid());
    EXPECT_EQ(picture.image->RepresentationCount(), 2);
    EXPECT_EQ(picture.image->GetSize().width, 4);
    appkit::Image* before = picture.image;
    TraceCapture trace;
    // A missing first image refuses the whole call, even with a valid second one, and the picture
    // keeps the very same platform image.
    picture.CreateFromCGImage(nullptr, first);
    EXPECT_EQ(picture.image, before);
    EXPECT_TRUE(trace.Contains("Invalid image"));
    // The picture does not take over the images passed to it, so the test releases both itself.
    cg::ImageRelease(first);
    cg::ImageRelease(second);
}
