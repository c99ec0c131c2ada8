/*
 * Draws a text balloon: a shadow, a rounded body with an optional triangular arrow, and wrapped
 * text on top. The view's setters store the shape, text and text rectangle and ask for a redraw;
 * the widget reads them back through its view pointer when it paints. Measuring and drawing take
 * their font from the same helper, so wrapped text is measured in the font it is drawn with.
 */
#include "platform/appkit/balloonview.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>
#include <cmath>

#include "nativewidget_p.h"

namespace appkit {

namespace {

// Whole sizes are set as pixels. Qt takes pixel sizes only as integers, so a fractional size goes
// in as points at 96 dots per inch: 12.5 becomes 9.375 points.
QFont TipFont(double size)
{
    QFont font = QToolTip::font();
    if (size == (int)size)
        font.setPixelSize((int)size);
    else
        font.setPointSizeF(size * 72.0 / 96.0);
    return font;
}

QPainterPath PathOf(const BalloonShape& shape, QPointF shift)
{
    QPainterPath path;
    QRectF body(shape.body.origin.x, shape.body.origin.y, shape.body.size.width, shape.body.size.height);
    path.addRoundedRect(body.translated(shift), shape.cornerRadius, shape.cornerRadius);
    if (shape.hasArrow) {
        QPainterPath arrow;
        arrow.moveTo(QPointF(shape.arrow[0].x, shape.arrow[0].y) + shift);
        arrow.lineTo(QPointF(shape.arrow[1].x, shape.arrow[1].y) + shift);
        arrow.lineTo(QPointF(shape.arrow[2].x, shape.arrow[2].y) + shift);
        arrow.closeSubpath();
        // The outlines are merged rather than added as two subpaths: under the path's default
        // odd-even fill, the area where arrow and body overlap would stay unpainted.
        path = path.united(arrow);
    }
    return path;
}

class BalloonWidget : public QWidget {
public:
    explicit BalloonWidget(BalloonView* owner) : view(owner) { setAttribute(Qt::WA_TranslucentBackground); }
    BalloonView* view;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!view || view->Text().empty())
            return;
        const BalloonShape& shape = view->Shape();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPointF shadow(shape.shadowOffset.width, shape.shadowOffset.height);
        // The shadow is the same outline moved by the offset, and goes first so that the body
        // covers it.
        painter.fillPath(PathOf(shape, shadow), palette().color(QPalette::Shadow));
        // Maps 0 to 1 onto 0 to 255, rounding to the nearest step: 0.5 gives 128.
        int grey = (int)std::lround(shape.fillGrey * 255);
        painter.fillPath(PathOf(shape, QPointF()), QColor(grey, grey, grey));
        painter.setPen(QColor(Qt::black));
        painter.setFont(font());
        const Rect& r = view->TextRect();
        painter.drawText(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(view->Text()));
    }
};

} // namespace

BalloonView::BalloonView(const Rect& frameRect) : View(frameRect, new NativeWidget(new BalloonWidget(this))) {}

void BalloonView::SetShape(const BalloonShape& value)
{
    shape = value;
    SetNeedsDisplay();
}

void BalloonView::SetText(const std::string& value, const Rect& rect, double size)
{
    text = value;
    textRect = rect;
    fontSize = size;
    // A size of zero or less keeps the font the widget already has.
    if (QWidget* widget = WidgetOf(this))
        if (size > 0)
            widget->setFont(TipFont(size));
    SetNeedsDisplay();
}

Size SizeOfWrappedText(const std::string& text, double fontSize, double containerWidth)
{
    // Font metrics need a QApplication, not just a core one. Written as a negated comparison, the
    // size test also turns away NaN.
    if (text.empty() || !(fontSize > 0) || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Size{};
    QFontMetricsF metrics(TipFont(fontSize));
    // The width limits the wrapping; the height is only large enough not to limit the text.
    QRectF used = metrics.boundingRect(QRectF(0, 0, containerWidth, 1e6), Qt::AlignLeft | Qt::TextWordWrap,
                                       QString::fromStdString(text));
    return Size{used.width(), used.height()};
}

double SmallSystemFontSize()
{
    return 11;
}

} // namespace appkit
