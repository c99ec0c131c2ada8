/*
 * Makes and holds what the macOS side draws with: fonts, colours, brushes, pictures, icons and the
 * standard arrow cursor. A font request is reduced to face, size and style, and ends in the system
 * font when no named face fits. Pictures are looked up by name below PictureBaseFolder, one folder
 * per file format, and loaded into an LGuiCocoaImage. That class holds one counted reference to
 * the AppKit image, so copies share the picture and each gives up only its own reference.
 * LGuiImage and LGuiIcon add size handling and checks, then pass their drawing to
 * LGuiCocoaImage::Draw.
 */
#include "kitbase/mac/lguiobjects.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcgimagerefreader.h"
#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/image.h"
#include "platform/appkit/view.h"

namespace {

double ViewBackingScaleFactor(LGuiViewHandle view)
{
    return LMacWindow::GetBackingScaleFactor(view);
}

// A value of 2 forces the style on, 0 takes it over from the reference font, and any other value
// turns it off. So 1 gives false even when the reference is bold.
bool StyleOn(LFontStyleValue value, bool reference)
{
    return value == 2 || (value == 0 && reference);
}

// The resources' picture folders: the bundle's resources folder joined with "resources".
bool PictureBaseFolder(char* base)
{
    char resources[LSTR];
    LGetInstalledApplicationResourcesFolder(resources, sizeof(resources));
    return LFile::_MakeFilePath(base, resources, "resources", "");
}

} // namespace

// ---- Fonts

float LGuiFont::WeightTrait(lguifontweight_t weight)
{
    // Maps weights 100 to 900 linearly onto the -1 to 1 range of AppKit's weight trait: 100 gives
    // -1, 500 gives 0, 700 gives 600 / 800 * 2 - 1 = 0.5.
    return (float)(weight - 100) / 800.0f * 2.0f - 1.0f;
}

// Passes weight 0, which CocoaFontCreate reads as "no weight given", so the bold flag alone
// decides.
LGuiFont::LGuiFont(int size, bool bold, bool underline, bool italic, const char* face, bool strikeout)
    : bUnderline(underline), bStrikeout(strikeout)
{
    CocoaFontCreate(face, (float)size, bold, italic, 0);
}

// Passes false for bold because CocoaFontCreate asserts that bold and a weight are not asked for
// together.
LGuiFont::LGuiFont(int size, int weight, int unused, bool underline, bool italic, const char* face, bool strikeout)
    : bUnderline(underline), bStrikeout(strikeout)
{
    (void)unused;
    CocoaFontCreate(face, (float)size, false, italic, weight);
}

// Tries the face first as a family, then as a font name, and ends with the system font; an empty
// or null face goes straight to the system font. The weight plays a part only for a named face.
// bSystemFont records which way was taken. Underline and strike-out are not part of the font
// object and stay with the caller.
void LGuiFont::CocoaFontCreate(const char* face, float size, bool bBold, bool italic, lguifontweight_t weight)
{
    font = appkit::Font();
    if (face && face[0]) {
        bSystemFont = false;
        appkit::FontDescriptor descriptor;
        descriptor.symbolicTraits = (bBold ? appkit::kFontBoldTrait : 0) | (italic ? appkit::kFontItalicTrait : 0);
        if (weight) {
            LASSERTFUNC(!bBold);
            descriptor.hasWeightTrait = true;
            descriptor.weightTrait = WeightTrait(weight);
        }
        descriptor.family = face;
        font = appkit::Font::WithDescriptor(descriptor, size);
        if (!font.IsNil())
            return;
        // The family has to go before the second try, or the descriptor would still ask for the
        // family that has just failed. Traits and weight stay in force.
        descriptor.family.clear();
        descriptor.name = face;
        font = appkit::Font::WithDescriptor(descriptor, size);
        if (!font.IsNil())
            return;
        LTRACEF("Can't create cocoa font using font name '%s'. Using system font instead", face);
    }
    bSystemFont = true;
    font = bBold ? appkit::Font::BoldSystemFontOfSize(size) : appkit::Font::LabelFontOfSize(size);
    // The system font calls take only a size, so italic is added by converting the finished font.
    if (italic)
        font = appkit::Font::ConvertToHaveTrait(font, appkit::kFontItalicTrait);
    if (font.IsNil())
        LDEBUGPF("Can't create cocoa system font");
}

// Each style is settled by StyleOn against the control's font. The reference lends only its styles
// and its size: the face comes from the argument, and a null face gives the system font. A
// reference size of 13 with factor 2 asks for 26.
void LGuiFont::CreateFromControl(LGuiViewHandle control, float factor, const char* face, LFontStyleValue bold,
                                 LFontStyleValue italic, LFontStyleValue underline, LFontStyleValue strikeout)
{
    LGuiFont reference;
    // The control's family at its point size in device pixels, its traits, and underline or
    // strike-out when its whole title carries them.
    if (control)
        LMacWindow::GetControlFont(control, reference);
    // Without a control, or when no font was obtained from it, the reference is invalid: styles
    // left at 0 then come out off, and the size starts from the system font size.
    bool haveReference = reference.IsValid();
    unsigned traits = haveReference ? reference.font.SymbolicTraits() : 0;
    bool bBold = StyleOn(bold, (traits & appkit::kFontBoldTrait) != 0);
    bool bItalic = StyleOn(italic, (traits & appkit::kFontItalicTrait) != 0);
    bUnderline = StyleOn(underline, haveReference && reference.bUnderline);
    bStrikeout = StyleOn(strikeout, haveReference && reference.bStrikeout);
    float size = haveReference ? (float)reference.font.PointSize() : (float)appkit::SystemFontSize();
    CocoaFontCreate(face, size * factor, bBold, bItalic, 0);
}

// With no control there is no reference font, so a style value of 0 means off here. The window's
// backing scale goes into the factor: 1.5 on a window of scale 2 gives three times the system font
// size.
void LGuiFont::CreateFromDialog(LGuiViewHandle window, float factor, const char* face, LFontStyleValue bold,
                                LFontStyleValue italic, LFontStyleValue underline, LFontStyleValue strikeout)
{
    CreateFromControl(nullptr, factor * (float)ViewBackingScaleFactor(window), face, bold, italic, underline,
                      strikeout);
}

void LGuiFont::CreateFromDialog(LGuiViewHandle window, int delta, bool bold, bool underline)
{
    bUnderline = underline;
    bSystemFont = true;
    // The delta is added after scaling, so it counts in device pixels: delta 2 with a system size
    // of 13 and scale 2 gives 2 + 26 = 28.
    float size = (float)(delta + appkit::SystemFontSize() * ViewBackingScaleFactor(window));
    font = bold ? appkit::Font::BoldSystemFontOfSize(size) : appkit::Font::LabelFontOfSize(size);
    if (font.IsNil())
        LDEBUGPF("Can't create cocoa system font");
}

// Underline and strike-out live beside the font object, so they must be copied with it to keep the
// look of the source.
void LGuiFont::SetFont(const LGuiFont& rhs)
{
    LASSERTFUNC(rhs.IsValid());
    font = rhs.font;
    bSystemFont = rhs.bSystemFont;
    bUnderline = rhs.bUnderline;
    bStrikeout = rhs.bStrikeout;
}

void LGuiFont::SetSize(int size)
{
    SetSizef((float)size);
}

void LGuiFont::SetSizef(float size)
{
    LASSERTFUNC(IsValid());
    if (!IsValid())
        return;
    // Only the magnitude counts, so -12 and 12 give the same font. The conversion keeps the face
    // and its traits.
    font = appkit::Font::ConvertToSize(font, std::fabs(size));
}

float LGuiFont::GetSizef() const
{
    LASSERTFUNC(IsValid());
    return (float)font.PointSize();
}

bool LGuiFont::IsUnderlined() const
{
    LASSERTFUNC(IsValid());
    return bUnderline;
}

bool LGuiFont::IsStrikeout() const
{
    LASSERTFUNC(IsValid());
    return bStrikeout;
}

// An invalid source is accepted quietly here, unlike in SetFont, and leaves the new object's
// members at their defaults.
LGuiFontEx::LGuiFontEx(const LGuiFont& source)
{
    if (!source.IsValid())
        return;
    font = source.font;
    bSystemFont = source.bSystemFont;
    bUnderline = source.bUnderline;
    bStrikeout = source.bStrikeout;
}

// ---- Colours and brushes

LGuiColor::LGuiColor(uint8_t red, uint8_t green, uint8_t blue)
{
    // Each 8-bit channel goes into the high byte of a 16-bit one with the low byte zero: 255 is
    // stored as 65280.
    rgb.red = (uint16_t)(red << 8);
    rgb.green = (uint16_t)(green << 8);
    rgb.blue = (uint16_t)(blue << 8);
}

// Changes the context's current fill colour, which holds for later fills until something else sets
// it or the graphics state is restored.
void LGuiBrush::Apply(cg::Context* context) const
{
    if (context)
        context->SetRGBFillColor(color.RedF(), color.GreenF(), color.BlueF(), color.AlphaF());
}

// Puts nothing back: the colour set by Apply stays current in the context. Callers that need the
// former colour must save the graphics state themselves.
void LGuiBrush::Restore(cg::Context* context) const
{
    (void)context;
}

// Stops are kept in the order they are added, and positions are neither sorted nor checked. A full
// array refuses the stop and stays unchanged.
bool LGuiBrushGradient::AddStop(const LGuiColorAlpha& colour, float position)
{
    if (uStopCount >= MAC_MAX_GRADIENT_STOPS)
        return false;
    stops[uStopCount].color = colour;
    stops[uStopCount].position = position;
    ++uStopCount;
    return true;
}

// The limit is the array's capacity, not uStopCount, so an index past the added stops reads a slot
// that AddStop has not filled. Larger indexes fall back to the last slot after the assertion.
const LGuiGradientStop& LGuiBrushGradient::GetStop(unsigned uIndex) const
{
    LASSERTFUNC(uIndex < MAC_MAX_GRADIENT_STOPS);
    return stops[uIndex < MAC_MAX_GRADIENT_STOPS ? uIndex : MAC_MAX_GRADIENT_STOPS - 1];
}

// ---- Pictures

LGuiCocoaImage::LGuiCocoaImage(const LGuiCocoaImage& other) : image(other.image)
{
    // Both objects now own the image, and each destructor releases one reference.
    if (image)
        image->Retain();
}

LGuiCocoaImage& LGuiCocoaImage::operator=(const LGuiCocoaImage& other)
{
    // The new image is retained before the old one is released. In a self-assignment the other
    // order could free the image while it is still needed.
    if (other.image)
        other.image->Retain();
    ReleaseImage();
    image = other.image;
    return *this;
}

LGuiCocoaImage::~LGuiCocoaImage()
{
    ReleaseImage();
}

// Clearing the pointer makes a second call harmless, as happens when LGuiIcon's destructor
// releases the picture before the member's own destructor runs.
void LGuiCocoaImage::ReleaseImage()
{
    if (image)
        image->Release();
    image = nullptr;
}

bool LGuiCocoaImage::LoadFile(const char* path)
{
    // The old picture is dropped before the new one is read, so a failed load leaves the object
    // empty.
    ReleaseImage();
    image = appkit::Image::CreateWithContentsOfFile(path);
    return image != nullptr;
}

bool LGuiCocoaImage::LoadFromResourceID(int resource)
{
    char name[32];
    snprintf(name, sizeof name, "%d", resource);
    if (LoadFromResource(name))
        return true;
    LDebug::Log("Unable to load resource:", name, true);
    return false;
}

// Builds one image from one or two representations; the second is optional. A null first picture
// returns before the release, so the present image is kept.
void LGuiCocoaImage::CreateFromCGImage(const cg::Image* first, const cg::Image* second)
{
    if (!first) {
        LDEBUGPF("Invalid image");
        return;
    }
    ReleaseImage();
    image = new appkit::Image;
    if (second)
        image->AddRepresentation(second);
    image->AddRepresentation(first);
}

// The formats are tried in the order of kPatterns, and the first file that exists decides the
// result: if it can't be loaded, the later formats are not tried.
bool LGuiCocoaImage::LoadFromResource(const char* name)
{
    char base[LSTR];
    if (!PictureBaseFolder(base))
        return false;
    static const char* const kPatterns[] = {"%s/tiff/%s.tiff", "%s/icns/%s.icns", "%s/png/%s.png"};
    char path[LSTR];
    for (const char* pattern : kPatterns) {
        // snprintf returns the length it needed, so a result that reaches the buffer size means a
        // cut path, which could name a different file.
        if (snprintf(path, sizeof(path), pattern, base, name) >= (int)sizeof(path))
            continue;
        if (LFile::TestFileExists(path)) {
            LTRACEPF("%s", path);
            return LoadFile(path);
        }
    }
    LDebug::Log("File not found with resource:", name, true);
    return false;
}

void LGuiCocoaImage::Draw(cg::Context* context, const cg::Rect& destination, const cg::Rect& source,
                          double alpha) const
{
    LASSERTFUNC(context != NULL);
    if (!context || !image)
        return;
    // The alpha is set on the context between save and restore so that it can't affect later
    // drawing. The image itself is drawn at 1.0, or the alpha would count twice. An empty source
    // rectangle stands for the whole picture.
    context->SaveGState();
    context->SetAlpha(alpha);
    image->DrawInRect(*context, destination, source, 1.0);
    context->RestoreGState();
}

bool LGuiImage::SetFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha)
{
    cocoaImage.ReleaseImage();
    cg::Image* picture = LCGImageRefReader().CreateImageRefFromImageBuffer(buffer, ignoreAlpha);
    if (!picture)
        return false;
    cocoaImage.CreateFromCGImage(picture, nullptr);
    // Gives up the reference from the reader; from here on cocoaImage keeps the picture.
    cg::ImageRelease(picture);
    return cocoaImage.IsValid();
}

bool LGuiImage::GetSize(int& w, int& h) const
{
    if (!cocoaImage.IsValid()) {
        w = h = 0;
        return false;
    }
    // A display size counts only when both sides are at least 1; otherwise the picture's own size
    // is used, with fractions cut off. Without a picture both results are 0.
    if (width >= 1 && height >= 1) {
        w = width;
        h = height;
        return true;
    }
    appkit::Size size = cocoaImage.image->GetSize();
    w = (int)size.width;
    h = (int)size.height;
    return true;
}

namespace {

// Positions may run from -32000 to 31999 and sizes from 0 to 31999. Values outside are reported,
// not clamped.
void AssertDrawLimits(int x, int y, int width, int height)
{
    LASSERTFUNC(x >= -32000);
    LASSERTFUNC(y >= -32000);
    LASSERTFUNC(x < 32000);
    LASSERTFUNC(y < 32000);
    LASSERTFUNC(width >= 0);
    LASSERTFUNC(height >= 0);
    LASSERTFUNC(width < 32000);
    LASSERTFUNC(height < 32000);
}

} // namespace

void LGuiImage::Draw(cg::Context* context, int x, int y, int w, int h) const
{
    AssertDrawLimits(x, y, w, h);
    if (!cocoaImage.IsValid()) {
        LDebug::Log("LGuiImage::Draw image is not valid!", true);
        return;
    }
    cocoaImage.Draw(context, cg::MakeRect(x, y, w, h), cg::Rect{}, 1.0);
}

void LGuiImage::DrawTransparent(cg::Context* context, int x, int y, float fAlpha) const
{
    int w = 0, h = 0;
    // The result needs no check: without a picture the size is 0 by 0, and the overload called
    // next reports the invalid image.
    GetSize(w, h);
    DrawTransparent(context, x, y, w, h, fAlpha);
}

void LGuiImage::DrawTransparent(cg::Context* context, int x, int y, int w, int h, float fAlpha) const
{
    AssertDrawLimits(x, y, w, h);
    LASSERTFUNC((fAlpha >= 0.0f) && (fAlpha <= 1.0f));
    if (!cocoaImage.IsValid()) {
        LDEBUGPF("image is not valid!");
        return;
    }
    cocoaImage.Draw(context, cg::MakeRect(x, y, w, h), cg::Rect{}, fAlpha);
}

void LGuiImage::DrawSubImage(cg::Context* context, int x, int y, int w, int h, int iFromX, int iFromY,
                             int iSubImageWidth, int iSubImageHeight) const
{
    if (!cocoaImage.IsValid()) {
        LDebug::Log("LGuiImage::DrawSubImage image is not valid!", true);
        return;
    }
    int iImageWidth = 0, iImageHeight = 0;
    GetSize(iImageWidth, iImageHeight);
    LASSERTFUNC(iFromX >= 0);
    LASSERTFUNC(iFromY >= 0);
    LASSERTFUNC(iSubImageWidth <= iImageWidth);
    LASSERTFUNC(iSubImageHeight <= iImageHeight);
    // The whole picture needs no source rectangle, so the plain Draw does the work, including its
    // limit checks.
    if (iFromX == 0 && iFromY == 0 && iSubImageWidth == iImageWidth && iSubImageHeight == iImageHeight) {
        Draw(context, x, y, w, h);
        return;
    }
    // The part in the picture's own coordinates (its display size mapped onto its own size).
    appkit::Size own = cocoaImage.image->GetSize();
    // The caller counts in display size, while the image wants its own units. With a display width
    // of 100 and an own width of 50, sx is 0.5, so a part from 20 with width 40 becomes one from
    // 10 with width 20. The 1 avoids a division by zero.
    double sx = iImageWidth > 0 ? own.width / iImageWidth : 1;
    double sy = iImageHeight > 0 ? own.height / iImageHeight : 1;
    cocoaImage.Draw(context, cg::MakeRect(x, y, w, h),
                    cg::MakeRect(iFromX * sx, iFromY * sy, iSubImageWidth * sx, iSubImageHeight * sy), 1.0);
}

// Gives the search order, and each entry serves as both folder and extension, as in cur/120.cur.
// The null ends the loop in LoadFromResource.
const char* const LGuiJPG::SupportedFormats[] = {"cur", "tiff", "png", "jpg", nullptr};

LGuiJPG::LGuiJPG(int id)
{
    char name[LSTR];
    snprintf(name, sizeof(name), "%d", id);
    if (!LoadFromResource(name)) {
        LDebug::Log("LGuiJPG::LoadFromResource(int) unable to load resource: ", name, true);
        LASSERTFUNC(false);
    }
}

// A bmp file is only mentioned in the trace and not loaded. The first existing file in a supported
// format decides the result. Finding none returns false without a log entry, which is left to the
// caller.
bool LGuiJPG::LoadFromResource(const char* name)
{
    char base[LSTR];
    if (!PictureBaseFolder(base))
        return false;
    char path[LSTR];
    if (snprintf(path, sizeof(path), "%s/bmp/%s.bmp", base, name) < (int)sizeof(path) &&
        LFile::TestFileExists(path))
        LTRACEF("LGuiJPG::LoadFromResource \"%s\" exists, if this is the file you are trying to load then you need "
                "to define BUILD_SUPPORT_MAC_GUIOBJECTS_BMP in build.h",
                path);
    for (int i = 0; SupportedFormats[i]; ++i) {
        const char* format = SupportedFormats[i];
        if (snprintf(path, sizeof(path), "%s/%s/%s.%s", base, format, name, format) >= (int)sizeof(path))
            continue;
        if (LFile::TestFileExists(path)) {
            cocoaImage.ReleaseImage();
            LTRACEPF("%s", path);
            return cocoaImage.LoadFile(path);
        }
    }
    return false;
}

LGuiIcon::LGuiIcon(int id)
{
    LASSERTFUNC(!theIcon.IsValid());
    char name[LSTR];
    snprintf(name, sizeof(name), "%d", id);
    if (theIcon.LoadFromResource(name))
        size = (int)theIcon.image->GetSize().width;
    // The size is the picture's width alone, and 0 stands for an icon that could not be loaded.
    if (size == 0)
        LDEBUGPF("Invalid image");
}

LGuiIcon::~LGuiIcon()
{
    theIcon.ReleaseImage();
    size = 0;
}

void LGuiIcon::Draw(cg::Context* context, int x, int y, int width, int height) const
{
    theIcon.Draw(context, cg::MakeRect(x, y, width, height), cg::Rect{}, 1.0);
}

// No reference is added for the caller, who must retain the image to use it beyond the icon's
// life.
appkit::Image* LGuiIcon::GetCocoaImage() const
{
    LASSERTFUNC(IsValid());
    return theIcon.image;
}

// The item takes its own reference, so the caller still owns, and must still release, the one it
// had.
LGuiImageListItem::LGuiImageListItem(appkit::Image* picture) : image(picture)
{
    if (image)
        image->Retain();
}

LGuiImageListItem::~LGuiImageListItem()
{
    LTRACEPF("%s", "");
    if (image)
        image->Release();
    image = nullptr;
}

// ---- The cursor

bool LGuiCursor::bHidden = false;

void LGuiCursor::Restore()
{
    // AppKit counts hide and unhide calls, so an unhide must answer an earlier hide. The shared
    // flag makes sure it is sent just once.
    if (bHidden) {
        appkit::CursorUnhide();
        bHidden = false;
    }
    appkit::CursorSet(appkit::CursorKind::Arrow);
}
