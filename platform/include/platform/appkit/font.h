#pragma once
// The system font: its size in points (pixels of the window system) and text measured in it.
// Main thread only; 0 sizes without a widget application object.

#include <functional>
#include <string>

#include "platform/appkit/geometry.h"

namespace appkit {

double SystemFontSize();
// The advance width and the line height of the text in the system font of the given size.
Size SizeWithSystemFont(const std::string& text, double pointSize);

} // namespace appkit

#include <memory>

namespace appkit {

// Symbolic traits of a font, as the font system's bits.
constexpr unsigned kFontItalicTrait = 1;
constexpr unsigned kFontBoldTrait = 2;

// What a font is asked for: a family or a font name ("DejaVu Sans Bold", "DejaVuSans-Bold"),
// symbolic traits and, when given, a weight trait from -1 (thinnest) to 1 (heaviest), 0 regular.
struct FontDescriptor {
    std::string family;
    std::string name;
    unsigned symbolicTraits = 0;
    bool hasWeightTrait = false;
    double weightTrait = 0;
};

// A font (NSFont) of a size in points, which are pixels of the window system. A default Font is
// nil. Copies are cheap and equal. Main thread, or any thread that only draws into images.
class Font {
public:
    Font() = default;
    bool IsNil() const { return !data; }

    // The label and the bold system font of the size; nil when there are no fonts (no widget
    // application) or the size is not positive.
    static Font LabelFontOfSize(double size);
    static Font BoldSystemFontOfSize(double size);
    // The font the descriptor names at the size; nil when its family (or name) is not installed.
    static Font WithDescriptor(const FontDescriptor& descriptor, double size);
    // The font manager's conversions; nil stays nil.
    static Font ConvertToSize(const Font& font, double size);
    static Font ConvertToHaveTrait(const Font& font, unsigned trait);

    double PointSize() const;
    std::string FamilyName() const;
    unsigned SymbolicTraits() const;
    // The weight asked for, as a weight trait.
    double WeightTrait() const;
    // The weight of the face the font system picked (100 to 900).
    int ResolvedWeight() const;
    bool IsEqual(const Font& other) const;

    struct Data;
    const Data* data_() const { return data.get(); }
    explicit Font(std::shared_ptr<const Data> d) : data(std::move(d)) {}

private:
    std::shared_ptr<const Data> data;
};

// The advance width and the line height of a text with the font as its only attribute; zero for a
// nil font.
Size SizeWithAttributes(const std::string& text, const Font& font);
// Tests may fix the advance width of texts (true: the width given is taken).
using TextWidthHook = std::function<bool(const std::string& text, const Font& font, double& width)>;
extern TextWidthHook gTextWidthHook;
// Tests may fix the line height of a font (true: the height given is taken).
using LineHeightHook = std::function<bool(const Font& font, double& height)>;
extern LineHeightHook gLineHeightHook;
// Both hooks over a measured size (the system font's measures go through them too, so a test can
// fix the character unit).
void ApplyMetricsHooks(const std::string& text, const Font& font, Size& size);

} // namespace appkit
