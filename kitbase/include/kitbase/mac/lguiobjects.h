#pragma once
// The small drawing objects: fonts sized in device pixels, colours with 16-bit channels whose
// high byte is the 8-bit value, brushes, pictures loaded from the application's resources,
// icons, image lists and the cursor. Main thread only (fonts and images may also serve a
// thread that only draws into bitmaps).

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "platform/appkit/font.h"
#include "platform/coregraphics/context.h"
#include "platform/coregraphics/image.h"

class LImageBuffer;

namespace appkit {
class Image;
class View;
} // namespace appkit

typedef appkit::View* LGuiViewHandle;

// One value for each of bold, italic, underline and strike-out: 0 keeps the reference font's
// trait, 2 turns it on, anything else (1 by custom) turns it off.
typedef int LFontStyleValue;
// A weight 100 to 900 in steps of 100; 0: none given.
typedef int lguifontweight_t;

class LGuiFont {
public:
    LGuiFont() = default;
    LGuiFont(int size, bool bold, bool underline, bool italic, const char* face, bool strikeout);
    // The third integer has no effect.
    LGuiFont(int size, int weight, int unused, bool underline, bool italic, const char* face, bool strikeout);

    void CocoaFontCreate(const char* face, float size, bool bold, bool italic, lguifontweight_t weight);
    // A font derived from the control's font (none: the system font size), sized by the factor.
    void CreateFromControl(LGuiViewHandle control, float factor, const char* face, LFontStyleValue bold,
                           LFontStyleValue italic, LFontStyleValue underline, LFontStyleValue strikeout);
    void CreateFromDialog(LGuiViewHandle window, float factor, const char* face, LFontStyleValue bold,
                          LFontStyleValue italic, LFontStyleValue underline, LFontStyleValue strikeout);
    void CreateFromDialog(LGuiViewHandle window, int delta, bool bold, bool underline);

    void SetFont(const LGuiFont& rhs);
    void SetSize(int size);
    void SetSizef(float size);
    float GetSizef() const;
    bool IsValid() const { return !font.IsNil(); }
    bool IsUnderlined() const;
    bool IsStrikeout() const;
    bool IsSystemFont() const { return bSystemFont; }
    // Drops the font (the object becomes invalid).
    void Release() { font = appkit::Font(); }

    // The weight trait a weight gives: 100 -> -1, 400 -> -0.25, 500 -> 0, 900 -> 1.
    static float WeightTrait(lguifontweight_t weight);

    appkit::Font font;
    bool bSystemFont = true;
    bool bUnderline = false;
    bool bStrikeout = false;
};

class LGuiFontEx : public LGuiFont {
public:
    LGuiFontEx() = default;
    // A copy of a valid font; an invalid one gives an invalid font, without a log.
    explicit LGuiFontEx(const LGuiFont& source);
};

struct LRGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

// The 0..1 value of a 16-bit channel (its high byte) or of an 8-bit alpha.
inline float LGuiChannelToFloat(uint16_t channel)
{
    return (float)(channel >> 8) * 0.003921569f;
}
inline float LGuiAlphaToFloat(uint8_t alpha)
{
    return (float)alpha * 0.003921569f;
}

class LGuiColor {
public:
    LGuiColor() = default;
    // 8-bit components, each stored as c << 8.
    LGuiColor(uint8_t red, uint8_t green, uint8_t blue);

    float RedF() const { return LGuiChannelToFloat(rgb.red); }
    float GreenF() const { return LGuiChannelToFloat(rgb.green); }
    float BlueF() const { return LGuiChannelToFloat(rgb.blue); }

    LRGBColor rgb;
};
typedef const LGuiColor& LGuiColorRef;

class LGuiColorAlpha : public LGuiColor {
public:
    LGuiColorAlpha() : alpha(255) {}
    LGuiColorAlpha(uint8_t red, uint8_t green, uint8_t blue, uint8_t a = 255) : LGuiColor(red, green, blue), alpha(a)
    {
    }
    // An opaque copy of a colour.
    explicit LGuiColorAlpha(const LGuiColor& color) : LGuiColor(color), alpha(255) {}
    float AlphaF() const { return LGuiAlphaToFloat(alpha); }

    uint8_t alpha;
};

// Brush kinds.
enum {
    kLGuiBrushSolid = 0,
    kLGuiBrushGradientLinear = 1,
    kLGuiBrushGradientRadial = 2,
    kLGuiBrushTexture = 3,
};

class LGuiBrush {
public:
    virtual ~LGuiBrush() = default;
    // Sets the context's fill colour to the brush's colour.
    virtual void Apply(cg::Context* context) const;
    virtual void Restore(cg::Context* context) const;

    int type;
    LGuiColorAlpha color;

protected:
    LGuiBrush(int kind, const LGuiColorAlpha& colour) : type(kind), color(colour) {}
};

class LGuiSolidBrush : public LGuiBrush {
public:
    explicit LGuiSolidBrush(const LGuiColorAlpha& colour) : LGuiBrush(kLGuiBrushSolid, colour) {}
    LGuiSolidBrush(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : LGuiBrush(kLGuiBrushSolid, LGuiColorAlpha(red, green, blue, alpha))
    {
    }
};

// A brush that paints nothing: every channel and the alpha 0.
class LGuiTransparentBrush : public LGuiBrush {
public:
    LGuiTransparentBrush() : LGuiBrush(kLGuiBrushSolid, LGuiColorAlpha(0, 0, 0, 0)) {}
};

#define MAC_MAX_GRADIENT_STOPS 20

struct LGuiGradientStop {
    LGuiColorAlpha color;
    float position = 0;
};

// The stops of a gradient brush, in order of position.
class LGuiBrushGradient : public LGuiBrush {
public:
    // False (and nothing added) when the brush holds MAC_MAX_GRADIENT_STOPS stops already.
    bool AddStop(const LGuiColorAlpha& colour, float position);
    const LGuiGradientStop& GetStop(unsigned uIndex) const;
    unsigned GetStopCount() const { return uStopCount; }

protected:
    explicit LGuiBrushGradient(int kind) : LGuiBrush(kind, LGuiColorAlpha()) {}

private:
    LGuiGradientStop stops[MAC_MAX_GRADIENT_STOPS];
    unsigned uStopCount = 0;
};

class LGuiBrushGradientLinear : public LGuiBrushGradient {
public:
    LGuiBrushGradientLinear(float x1, float y1, float x2, float y2)
        : LGuiBrushGradient(kLGuiBrushGradientLinear), startX(x1), startY(y1), endX(x2), endY(y2)
    {
    }
    float startX, startY, endX, endY;
};

class LGuiBrushGradientRadial : public LGuiBrushGradient {
public:
    LGuiBrushGradientRadial(float x, float y, float rx, float ry)
        : LGuiBrushGradient(kLGuiBrushGradientRadial), centerX(x), centerY(y), radiusX(rx), radiusY(ry)
    {
    }
    float centerX, centerY, radiusX, radiusY;
};

class LGuiImage;

// Tiles of an image, painted as a stencil in opaque black, turned by an angle (radians).
class LGuiTextureBrush : public LGuiBrush {
public:
    explicit LGuiTextureBrush(const LGuiImage* picture, float angle = 0)
        : LGuiBrush(kLGuiBrushTexture, LGuiColorAlpha()), image(picture), fAngle(angle)
    {
    }
    const LGuiImage* image;
    float fAngle;
};

// One picture (NSImage), counted; null means none.
class LGuiCocoaImage {
public:
    LGuiCocoaImage() = default;
    LGuiCocoaImage(const LGuiCocoaImage& other);
    LGuiCocoaImage& operator=(const LGuiCocoaImage& other);
    ~LGuiCocoaImage();

    // The picture of the resources named so: "<resources>/resources/tiff/<name>.tiff", then
    // icns, then png. False (the current picture kept) when none exists.
    bool LoadFromResource(const char* name);
    // The picture named by the id's decimal text; a missing one also logs "Unable to load
    // resource:" with that name.
    bool LoadFromResourceID(int resource);
    // Draws the part source (the whole when empty) into the destination at the opacity.
    void Draw(cg::Context* context, const cg::Rect& destination, const cg::Rect& source, double alpha) const;
    bool IsValid() const { return image != nullptr; }
    void ReleaseImage();
    // Replaces the picture with one loaded from the file; false when it cannot be read.
    bool LoadFile(const char* path);
    // Replaces the picture with one of the graphics image (after the second's representation
    // when one is given); a null first image is an error and changes nothing.
    void CreateFromCGImage(const cg::Image* image, const cg::Image* second);

    appkit::Image* image = nullptr;
};

class LGuiImage {
public:
    virtual ~LGuiImage() = default;

    bool LoadFromResource(const char* name) { return cocoaImage.LoadFromResource(name); }
    bool IsValid() const { return cocoaImage.IsValid(); }
    bool GetSize(int& width, int& height) const;
    void Draw(cg::Context* context, int x, int y, int width, int height) const;
    void DrawTransparent(cg::Context* context, int x, int y, float fAlpha) const;
    void DrawTransparent(cg::Context* context, int x, int y, int width, int height, float fAlpha) const;
    void DrawSubImage(cg::Context* context, int x, int y, int width, int height, int iFromX, int iFromY,
                      int iSubImageWidth, int iSubImageHeight) const;
    void Release() { cocoaImage.ReleaseImage(); }
    // The picture of the buffer's pixels (every pixel opaque with ignoreAlpha); true when one
    // resulted.
    bool SetFromImageBuffer(const LImageBuffer& buffer, bool ignoreAlpha);

    LGuiCocoaImage cocoaImage;
    // An explicit display size; the image's own size while either is below 1.
    int width = 0;
    int height = 0;
};

class LGuiJPG : public LGuiImage {
public:
    LGuiJPG() = default;
    // Loads the picture named by the decimal text of the id.
    explicit LGuiJPG(int id);
    // "<resources>/resources/<f>/<name>.<f>" for each supported format f in order; bitmap
    // files are never loaded.
    bool LoadFromResource(const char* name);

    static const char* const SupportedFormats[];
};

class LGuiIcon {
public:
    // Loads the picture named by the decimal text of the id.
    explicit LGuiIcon(int id);
    ~LGuiIcon();
    LGuiIcon(const LGuiIcon&) = delete;
    LGuiIcon& operator=(const LGuiIcon&) = delete;

    void Draw(cg::Context* context, int x, int y, int width, int height) const;
    appkit::Image* GetCocoaImage() const;
    bool IsValid() const { return theIcon.IsValid(); }

    LGuiCocoaImage theIcon;
    // The width in points of the loaded picture; 0 when none.
    int size = 0;
};

class LGuiImageListItem : public LListable {
public:
    // Retains the picture.
    explicit LGuiImageListItem(appkit::Image* picture);
    ~LGuiImageListItem();
    LGuiImageListItem(const LGuiImageListItem&) = delete;
    LGuiImageListItem& operator=(const LGuiImageListItem&) = delete;

    appkit::Image* image;
};
typedef LList<LGuiImageListItem> LGuiImageList;

// Around a long operation: Restore shows the cursor again when it was hidden and sets the arrow.
class LGuiCursor {
public:
    LGuiCursor() = default;
    void Restore();

    static bool bHidden;
};
