/*
 * Lays out one string in one font and one set of attributes, measures it and paints it into a
 * context. Setters store a value and mark the cached layouts stale; calls that measure or paint
 * rebuild them through Ensure. One layout holds the whole text and answers where a character
 * stands, the other holds the text as drawn, perhaps shortened with an ellipsis, and answers size,
 * line count and painting. Lines below the container's bottom are laid out but neither reported
 * nor painted. SetText resets the attributes, so the text must be set before them.
 */
#include "platform/appkit/textlayout.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../coregraphics/context_p.h"
#include "font_p.h"

namespace appkit {

// When false, Ensure ignores a truncating container mode. It is read only during a rebuild, so a
// change has no effect on a layout that is still valid.
bool gTextContainerHasLineBreakModes = true;

namespace {

// A line fits when it ends within the container's height (a little slack for rounding).
constexpr double kFitSlack = 1e-4;

QFont DefaultFont()
{
    // The application font is asked for only when a GUI application object exists; without one a
    // plain QFont stands in.
    QFont font = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QApplication::font() : QFont();
    SetFontSize(font, 12);
    return font;
}

} // namespace

struct TextLayout::Data {
    QString text;
    Font font;
    QColor foreground = QColor(0, 0, 0);
    bool underline = false;
    bool strike = false;
    QColor strokeColor = QColor(0, 0, 0);
    double strokeWidth = 0;
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode paragraphMode = LineBreakMode::WordWrap;
    LineBreakMode containerMode = LineBreakMode::WordWrap;
    Size container;

    // The layout of the whole text, and the one drawn (its last line cut with an ellipsis when
    // the container truncates).
    bool valid = false;
    QTextLayout full;
    QTextLayout shown;
    int fullFitting = 0;
    int shownFitting = 0;

    QFont QtFont() const { return font.IsNil() ? DefaultFont() : font.data_()->font; }

    QTextOption Option() const
    {
        QTextOption option;
        switch (alignment) {
        case TextAlignment::Left:
            option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
            break;
        case TextAlignment::Centre:
            option.setAlignment(Qt::AlignHCenter);
            break;
        case TextAlignment::Right:
            option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
            break;
        case TextAlignment::Natural:
            option.setAlignment(Qt::AlignLeading);
            break;
        }
        // Only CharWrap breaks between any two characters. The other modes, truncating ones
        // included, break at words and split a word only when it is too wide for a line.
        option.setWrapMode(paragraphMode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
        return option;
    }

    QList<QTextLayout::FormatRange> Formats(int length) const
    {
        QTextCharFormat format;
        format.setForeground(foreground);
        format.setFontUnderline(underline);
        format.setFontStrikeOut(strike);
        // The width is a percentage of the font size: 3 at size 12 gives a pen of 0.36. The sign
        // picks the look: a positive width leaves the inside transparent, a negative one strokes
        // with the same pen and keeps the fill.
        if (strokeWidth != 0) {
            double size = font.IsNil() ? 12 : font.PointSize();
            format.setTextOutline(QPen(strokeColor, std::fabs(strokeWidth) * size / 100));
            if (strokeWidth > 0)
                format.setForeground(Qt::transparent);
        }
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = length;
        range.format = format;
        return {range};
    }

    // Lays the text out line by line; answers how many lines fit the container's height.
    int Lay(QTextLayout& layout, const QString& string) const
    {
        layout.clearLayout();
        layout.setText(string);
        layout.setFont(QtFont());
        layout.setTextOption(Option());
        layout.setFormats(Formats((int)string.size()));
        layout.beginLayout();
        double y = 0;
        int fitting = 0;
        bool overflow = false;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(container.width, 0.0));
            line.setPosition(QPointF(0, y));
            // Lines follow each other at the font's own height (the layout would round it up).
            y += line.ascent() + line.descent();
            if (!overflow && y <= container.height + kFitSlack)
                ++fitting;
            else
                overflow = true;
        }
        layout.endLayout();
        return fitting;
    }

    void Ensure()
    {
        if (valid)
            return;
        valid = true;
        fullFitting = Lay(full, text);
        QString drawn = text;
        bool cut = fullFitting < full.lineCount();
        if (cut && fullFitting > 0 && gTextContainerHasLineBreakModes &&
            containerMode == LineBreakMode::TruncateTail) {
            // The ellipsis replaces everything from the start of the last fitting line. If lines
            // start at 0, 6 and 12 and two fit, the first 6 characters stay and the text from 6 on
            // is elided to the container's width. Line breaks in that rest become spaces so that
            // it stays a single line.
            QTextLine last = full.lineAt(fullFitting - 1);
            QString rest = text.mid(last.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QFontMetricsF metrics(QtFont());
            drawn = text.left(last.textStart()) + metrics.elidedText(rest, Qt::ElideRight, container.width);
        }
        // The shortened text is laid out afresh and gets its own fitting count, since its lines
        // need not match those of the full layout.
        shownFitting = Lay(shown, drawn);
    }
};

TextLayout::TextLayout() : d(std::make_unique<Data>()) {}

TextLayout::~TextLayout() = default;

void TextLayout::SetText(const std::string& utf8)
{
    d->text = QString::fromUtf8(utf8.data(), (qsizetype)utf8.size());
    // The container's size and mode and the stroke colour survive a new text; the stroke colour
    // has no effect while the width is 0.
    d->font = Font();
    d->foreground = QColor(0, 0, 0);
    d->underline = d->strike = false;
    d->strokeWidth = 0;
    d->alignment = TextAlignment::Natural;
    d->paragraphMode = LineBreakMode::WordWrap;
    d->valid = false;
}

std::string TextLayout::TextLeft(int units) const
{
    // Units are UTF-16 code units. A negative count gives an empty string, one beyond the end the
    // whole text.
    return d->text.left(std::max(units, 0)).toStdString();
}

std::string TextLayout::ShownText()
{
    d->Ensure();
    if (d->shownFitting == 0)
        return std::string();
    QTextLine last = d->shown.lineAt(d->shownFitting - 1);
    return d->shown.text().left(last.textStart() + last.textLength()).toStdString();
}

std::string TextLayout::Text() const
{
    return d->text.toStdString();
}

int TextLayout::Length() const
{
    return (int)d->text.size();
}

bool TextLayout::IsWhiteSpaceAt(int index) const
{
    return index >= 0 && index < d->text.size() && d->text.at(index).isSpace();
}

void TextLayout::SetFont(const Font& font)
{
    d->font = font;
    d->valid = false;
}

Font TextLayout::GetFont() const
{
    return d->font;
}

void TextLayout::SetForegroundColor(double red, double green, double blue, double alpha)
{
    d->foreground.setRgbF(red, green, blue, alpha);
    d->valid = false;
}

void TextLayout::SetUnderline(bool on)
{
    d->underline = on;
    d->valid = false;
}

void TextLayout::SetStrikethrough(bool on)
{
    d->strike = on;
    d->valid = false;
}

void TextLayout::SetStroke(double red, double green, double blue, double alpha, double width)
{
    d->strokeColor.setRgbF(red, green, blue, alpha);
    d->strokeWidth = width;
    d->valid = false;
}

void TextLayout::SetAlignment(TextAlignment alignment)
{
    d->alignment = alignment;
    d->valid = false;
}

void TextLayout::SetParagraphLineBreakMode(LineBreakMode mode)
{
    d->paragraphMode = mode;
    d->valid = false;
}

LineBreakMode TextLayout::ParagraphLineBreakMode() const
{
    return d->paragraphMode;
}

void TextLayout::SetContainerSize(Size size)
{
    d->container = size;
    d->valid = false;
}

Size TextLayout::ContainerSize() const
{
    return d->container;
}

void TextLayout::SetContainerLineBreakMode(LineBreakMode mode)
{
    d->containerMode = mode;
    d->valid = false;
}

LineBreakMode TextLayout::ContainerLineBreakMode() const
{
    return d->containerMode;
}

Rect TextLayout::UsedRect()
{
    d->Ensure();
    // Empty text is tested apart from the count, as Qt can still make a line for an empty string.
    if (d->text.isEmpty() || d->shownFitting == 0)
        return Rect{};
    double left = 0, width = 0, height = 0;
    for (int i = 0; i < d->shownFitting; ++i) {
        QTextLine line = d->shown.lineAt(i);
        QRectF used = line.naturalTextRect();
        if (i == 0 || used.left() < left)
            left = used.left();
        width = std::max(width, used.width());
        height = line.y() + line.ascent() + line.descent();
    }
    return MakeRect(left, 0, width, height);
}

int TextLayout::LineFragmentCount()
{
    d->Ensure();
    return d->text.isEmpty() ? 0 : d->shownFitting;
}

int TextLayout::GlyphCount()
{
    // One glyph is counted for each UTF-16 unit, so no layout is needed and GlyphLocation takes
    // plain text indexes.
    return (int)d->text.size();
}

Point TextLayout::GlyphLocation(int glyph)
{
    // The full layout is searched, as the index refers to the text before any ellipsis. The answer
    // is on the baseline; an index outside the fitting lines gives the zero point.
    d->Ensure();
    for (int i = 0; i < d->fullFitting; ++i) {
        QTextLine line = d->full.lineAt(i);
        if (glyph >= line.textStart() && glyph < line.textStart() + line.textLength())
            return Point{line.cursorToX(glyph), line.y() + line.ascent()};
    }
    return Point{};
}

double TextLayout::DefaultLineHeight(const Font& font)
{
    QFont qfont = font.IsNil() ? DefaultFont() : font.data_()->font;
    // This height is ascent plus descent, the same step by which Lay moves from line to line.
    return QFontMetricsF(qfont).height();
}

void TextLayout::Draw(cg::Context& context, Point origin, bool background)
{
    // No attribute of this text system has a background of its own to draw.
    (void)background;
    d->Ensure();
    QPainter* painter = context.impl()->Prepare();
    if (!painter || d->text.isEmpty())
        return;
    // Each line already carries its own y from Lay, so the same origin is passed for all of them.
    for (int i = 0; i < d->shownFitting; ++i)
        d->shown.lineAt(i).draw(painter, QPointF(origin.x, origin.y));
}

} // namespace appkit
