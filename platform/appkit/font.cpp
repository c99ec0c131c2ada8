/*
 * Makes fonts on top of QFont, reads their traits and measures text with them. The factories and
 * conversions end in Make, which puts a QFont and its size in a new data object, so converting a
 * font leaves the given one as it was. Measuring starts from Qt's metrics and then lets the hooks
 * replace the width, the height or both. Without a QApplication, or with a size not above zero,
 * the factories return a nil font.
 */
#include "platform/appkit/font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "font_p.h"
#include "nativewidget_p.h"

namespace appkit {

namespace {

// Asks for a QApplication, not just a core application, since the default font is read from it.
bool HaveFonts()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

double SystemFontSize()
{
    if (!HaveFonts())
        return 0;
    QFont font = QApplication::font();
    // Qt gives a pixel size of -1 for a font set in points. Its points are then converted at 96
    // pixels to the inch: 9 points are 12 pixels.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

Size SizeWithSystemFont(const std::string& text, double pointSize)
{
    // Written as a negation so that NaN is turned away too.
    if (!HaveFonts() || !(pointSize > 0))
        return Size{};
    QFont font = QApplication::font();
    SetFontSize(font, pointSize);
    QFontMetricsF metrics(font);
    Size size{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    // Checked here so that a Font is built only when a hook will look at it.
    if (gTextWidthHook || gLineHeightHook)
        ApplyMetricsHooks(text, Font::LabelFontOfSize(pointSize), size);
    return size;
}

void SetFontSize(QFont& font, double size)
{
    // Qt takes pixel sizes only as whole numbers, so 13 is set as 13 pixels but 12.5 as 9.375
    // points. A size of zero or less leaves the font unchanged.
    if (size == std::floor(size) && size >= 1)
        font.setPixelSize((int)size);
    else if (size > 0)
        font.setPointSizeF(size * 72.0 / 96.0);
}

namespace {

// Weight traits and the window system's weights (100 to 900) map by one straight line: 100 is
// -1, 500 is 0 (regular), 900 is 1.
int WeightFromTrait(double trait)
{
    // A trait of 0.5 gives 1.5 / 2 * 800 + 100 = 700, and -0.25 gives 400. Traits outside -1 to 1
    // are held to the ends, so 3 gives 900.
    int weight = (int)std::lround((std::clamp(trait, -1.0, 1.0) + 1) / 2 * 800 + 100);
    return std::clamp(weight, 1, 1000);
}

double TraitFromWeight(int weight)
{
    // The inverse of WeightFromTrait: 700 gives 0.5 and 400 gives -0.25.
    return (weight - 100) / 800.0 * 2 - 1;
}

Font Make(const QFont& font, double size)
{
    auto data = std::make_shared<Font::Data>();
    data->font = font;
    // Kept beside the QFont, which may hold the size converted to points.
    data->size = size;
    SetFontSize(data->font, size);
    return Font(data);
}

void ApplyTraits(QFont& font, unsigned traits)
{
    // Traits are only added: a missing bit does not take bold or italic away.
    if (traits & kFontBoldTrait)
        font.setWeight(QFont::Bold);
    if (traits & kFontItalicTrait)
        font.setItalic(true);
}

// A font name: a family and one of its styles, as "Family Style" or "FamilySansBlanks-Style".
bool FindFontName(const std::string& name, QString& family, QString& style)
{
    QString wanted = QString::fromStdString(name);
    auto squeeze = [](QString text) { return text.remove(QLatin1Char(' ')); };
    for (const QString& f : QFontDatabase::families()) {
        for (const QString& s : QFontDatabase::styles(f)) {
            bool regular = s.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0 ||
                           s.compare(QLatin1String("Regular"), Qt::CaseInsensitive) == 0;
            // Case is ignored and the first match wins. "DejaVu Sans Bold" and "DejaVuSans-Bold"
            // both find the Bold style, while the family name alone finds its Book or Regular
            // style.
            if (wanted.compare(f + QLatin1Char(' ') + s, Qt::CaseInsensitive) == 0 ||
                wanted.compare(squeeze(f) + QLatin1Char('-') + squeeze(s), Qt::CaseInsensitive) == 0 ||
                (regular && (wanted.compare(f, Qt::CaseInsensitive) == 0 ||
                             wanted.compare(squeeze(f), Qt::CaseInsensitive) == 0))) {
                family = f;
                style = s;
                return true;
            }
        }
    }
    return false;
}

} // namespace

namespace {

// The application's font, upright, at a weight.
Font SystemFont(double size, QFont::Weight weight)
{
    if (!HaveFonts() || !(size > 0))
        return Font();
    QFont font = QApplication::font();
    font.setWeight(weight);
    font.setItalic(false);
    return Make(font, size);
}

} // namespace

Font Font::LabelFontOfSize(double size)
{
    return SystemFont(size, QFont::Normal);
}

Font Font::BoldSystemFontOfSize(double size)
{
    return SystemFont(size, QFont::Bold);
}

// The family is used when there is one, and the name only when the family is empty. With neither,
// or with one that is not installed, the result is nil.
Font Font::WithDescriptor(const FontDescriptor& descriptor, double size)
{
    if (!HaveFonts() || !(size > 0))
        return Font();
    QFont font;
    if (!descriptor.family.empty()) {
        QString family = QString::fromStdString(descriptor.family);
        // Installed families only: the font system would answer a stand-in for any name.
        if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
            return Font();
        font = QFont(family);
    } else if (!descriptor.name.empty()) {
        QString family, style;
        if (!FindFontName(descriptor.name, family, style))
            return Font();
        // The 12 does not last, as Make sets the asked size.
        font = QFontDatabase::font(family, style, 12);
    } else {
        return Font();
    }
    font.setStyleStrategy(QFont::PreferDefault);
    if (descriptor.hasWeightTrait)
        font.setWeight((QFont::Weight)WeightFromTrait(descriptor.weightTrait));
    // After the weight, so the bold trait wins: a weight trait of 0 gives 500, and bold then makes
    // it 700.
    ApplyTraits(font, descriptor.symbolicTraits);
    return Make(font, size);
}

Font Font::ConvertToSize(const Font& font, double size)
{
    // A bad size returns the font as it is, not a nil one.
    if (font.IsNil() || !(size > 0))
        return font;
    return Make(font.data->font, size);
}

Font Font::ConvertToHaveTrait(const Font& font, unsigned trait)
{
    if (font.IsNil())
        return font;
    QFont converted = font.data->font;
    ApplyTraits(converted, trait);
    return Make(converted, font.data->size);
}

double Font::PointSize() const
{
    return data ? data->size : 0;
}

std::string Font::FamilyName() const
{
    // QFontInfo tells the family the font system matched, which may differ from the one asked for.
    return data ? QFontInfo(data->font).family().toStdString() : std::string();
}

unsigned Font::SymbolicTraits() const
{
    if (!data)
        return 0;
    unsigned traits = 0;
    // DemiBold is 600, so weights from there up count as bold.
    if (data->font.weight() >= QFont::DemiBold)
        traits |= kFontBoldTrait;
    if (data->font.italic())
        traits |= kFontItalicTrait;
    return traits;
}

double Font::WeightTrait() const
{
    return data ? TraitFromWeight(data->font.weight()) : 0;
}

int Font::ResolvedWeight() const
{
    // The weight of the matched font, whereas WeightTrait reads the requested one.
    return data ? QFontInfo(data->font).weight() : 0;
}

bool Font::IsEqual(const Font& other) const
{
    // Two nil fonts are equal; a nil font never equals a real one.
    if (!data || !other.data)
        return !data && !other.data;
    return data->size == other.data->size && data->font == other.data->font;
}

TextWidthHook gTextWidthHook;
LineHeightHook gLineHeightHook;

void ApplyMetricsHooks(const std::string& text, const Font& font, Size& size)
{
    double width = 0;
    // A hook's number is taken only when it returns true; otherwise Qt's measure stays.
    if (gTextWidthHook && gTextWidthHook(text, font, width))
        size.width = width;
    double height = 0;
    if (gLineHeightHook && gLineHeightHook(font, height))
        size.height = height;
}

Size SizeWithAttributes(const std::string& text, const Font& font)
{
    if (font.IsNil())
        return Size{};
    QFontMetricsF metrics(font.data_()->font);
    Size size{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
    ApplyMetricsHooks(text, font, size);
    return size;
}

Font FontFromQt(const QFont& qfont)
{
    QFont font = qfont;
    double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // Line decorations are dropped because QFont's comparison includes them, and IsEqual would
    // tell apart fonts that differ in nothing else.
    font.setUnderline(false);
    font.setStrikeOut(false);
    return Make(font, size);
}

} // namespace appkit
