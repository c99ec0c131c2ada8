#pragma once
// A text system (a layout manager with its text storage and one text container): a text with
// one set of attributes over all of it, laid out inside a container of a size (line fragment
// padding 0), measured, and drawn into a context. Lines that do not fit the container's height
// are not laid out. Used on the main thread, or by one other thread that draws into images.

#include <memory>
#include <string>

#include "platform/appkit/font.h"
#include "platform/appkit/geometry.h"
#include "platform/coregraphics/context.h"

namespace appkit {

enum class TextAlignment { Left, Centre, Right, Natural };
enum class LineBreakMode { WordWrap, CharWrap, TruncateTail };

// Whether a text container has a line-break mode of its own (it has here); tests turn it off to
// reach the code that cuts a text by hand.
extern bool gTextContainerHasLineBreakModes;

class TextLayout {
public:
    TextLayout();
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Replaces the text with a plain one: the attributes of the earlier text are gone.
    void SetText(const std::string& utf8);
    std::string Text() const;
    // The first units (UTF-16) of the text.
    std::string TextLeft(int units) const;
    // The text as drawn: the laid-out lines, the last one cut with an ellipsis when the
    // container truncates.
    std::string ShownText();
    // The length in UTF-16 units.
    int Length() const;
    // The character at an index (UTF-16 unit), and whether it is white space.
    bool IsWhiteSpaceAt(int index) const;

    // Attributes over the whole text.
    void SetFont(const Font& font);
    Font GetFont() const;
    void SetForegroundColor(double red, double green, double blue, double alpha);
    void SetUnderline(bool on);
    void SetStrikethrough(bool on);
    // The glyphs' outline: a width in percent of the font size; negative fills and outlines, 0
    // draws no outline.
    void SetStroke(double red, double green, double blue, double alpha, double width);
    // The paragraph style over the whole text.
    void SetAlignment(TextAlignment alignment);
    void SetParagraphLineBreakMode(LineBreakMode mode);
    LineBreakMode ParagraphLineBreakMode() const;

    void SetContainerSize(Size size);
    Size ContainerSize() const;
    // The container's own mode for its last line (word wrap until set).
    void SetContainerLineBreakMode(LineBreakMode mode);
    LineBreakMode ContainerLineBreakMode() const;

    // The rectangle the laid-out lines use, relative to the container.
    Rect UsedRect();
    int LineFragmentCount();
    // Glyphs are the text's UTF-16 units here; a glyph's location is its left edge and its
    // line's baseline from the container's top left, (0, 0) for a glyph not laid out.
    int GlyphCount();
    Point GlyphLocation(int glyph);
    int CharacterIndexForGlyph(int glyph) const { return glyph; }
    static double DefaultLineHeight(const Font& font);

    // Draws the laid-out text with the container's top left at the point of the context's user
    // space; with background, the glyphs' background attributes first (this text system has
    // none to draw).
    void Draw(cg::Context& context, Point origin, bool background);

    struct Data;

private:
    std::unique_ptr<Data> d;
};

} // namespace appkit
