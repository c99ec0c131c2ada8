/*
 * Shows plain text in a QPlainTextEdit that does not scroll by itself but is made as tall as its
 * text. SetString fills the edit and then calls SizeToFitText, which sets the width, measures the
 * text at that width with TextHeight and sets the height. Inside a scroll view the visible area
 * gives the width and the least height. Colours are kept in the view and passed on through the
 * edit's palette.
 */
#include "platform/appkit/plaintextview.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "nativewidget_p.h"
#include "platform/appkit/scrollview.h"

namespace appkit {

namespace {

QPlainTextEdit* EditOf(const View* view)
{
    // The cast holds because the constructor gives the view the widget from MakePlainEdit. A null
    // widget stays null, which the callers check.
    return static_cast<QPlainTextEdit*>(WidgetOf(view));
}

QColor ToQColor(const RGBAColor& color)
{
    QColor out;
    out.setRgbF(std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0), std::clamp(color.blue, 0.0, 1.0),
                std::clamp(color.alpha, 0.0, 1.0));
    return out;
}

NativeWidget* MakePlainEdit()
{
    auto* edit = new QPlainTextEdit();
    // The enclosing scroll view scrolls; the edit shows its whole text at its full height.
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width is what TextHeight assumes when it measures the text at the
    // frame's width.
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setUndoRedoEnabled(false);
    return new NativeWidget(edit);
}

} // namespace

PlainTextView::PlainTextView(const Rect& frameRect) : View(frameRect, MakePlainEdit())
{
    // Passes the members' initial colours to the new edit, whose palette knows nothing of them
    // yet.
    SetTextColor(textColor);
    SetBackgroundColor(backgroundColor);
}

void PlainTextView::SetString(const std::string& text)
{
    if (QPlainTextEdit* edit = EditOf(this))
        edit->setPlainText(QString::fromUtf8(text.data(), (qsizetype)text.size()));
    // The new text may need another height, and the edit has no scroll bars to reach text outside
    // the frame.
    SizeToFitText();
}

std::string PlainTextView::String() const
{
    QPlainTextEdit* edit = EditOf(this);
    return edit ? edit->toPlainText().toStdString() : std::string();
}

void PlainTextView::SetTextColor(const RGBAColor& color)
{
    textColor = color;
    if (QPlainTextEdit* edit = EditOf(this)) {
        QPalette palette = edit->palette();
        // The disabled group is left out, so a disabled edit keeps its palette's own text colour,
        // while the background below is set for all three groups.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::Text, ToQColor(color));
        edit->setPalette(palette);
    }
    SetNeedsDisplay();
}

void PlainTextView::SetBackgroundColor(const RGBAColor& color)
{
    backgroundColor = color;
    if (QPlainTextEdit* edit = EditOf(this)) {
        QPalette palette = edit->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Base, ToQColor(color));
        edit->setPalette(palette);
        edit->viewport()->setAutoFillBackground(true);
    }
    SetNeedsDisplay();
}

void PlainTextView::SetEditable(bool editable)
{
    if (QPlainTextEdit* edit = EditOf(this))
        edit->setReadOnly(!editable);
}

bool PlainTextView::IsEditable() const
{
    QPlainTextEdit* edit = EditOf(this);
    return edit && !edit->isReadOnly();
}

double PlainTextView::TextHeight() const
{
    QPlainTextEdit* edit = EditOf(this);
    if (!edit)
        return 0;
    // Laid out as the edit lays out its blocks, at the width it wraps at: the frame's, as it has
    // neither a frame nor scroll bars (a hidden widget may not have been told its width yet).
    QTextDocument* document = edit->document();
    double margin = document->documentMargin();
    double available = Frame().size.width - 2 * margin;
    // A frame narrower than its margins still gets a positive line width: a width of 6 with
    // margins of 4 leaves -2, taken as 1.
    if (available <= 0)
        available = 1;
    // Starts with the top and bottom margins and adds each wrapped line: margins of 4 and three
    // lines of 15 give 8 + 45 = 53.
    double height = 2 * margin;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), edit->font());
        layout.setTextOption(document->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(available);
            height += line.height();
            // A negative leading pulls the lines together; it is rounded up before it is added, so
            // -1.5 takes 1 off the height.
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
    }
    return height;
}

// Outside a scroll view the present height is the least, so the view can grow but not shrink.
// Inside one, a text 50 high in a visible area of 200 gives 200, and a text of 300 gives 300.
void PlainTextView::SizeToFitText()
{
    Rect fitted = Frame();
    double least = fitted.size.height;
    if (auto* scroll = dynamic_cast<ScrollView*>(Superview())) {
        // The width follows the visible area's (once the window system has laid it out).
        Rect visible = scroll->DocumentVisibleRect();
        QWidget* area = WidgetOf(scroll);
        if (area && area->isVisible())
            fitted.size.width = visible.size.width;
        least = visible.size.height;
    }
    // The width has to be in the frame first, since TextHeight reads it from there.
    SetFrame(fitted);
    fitted.size.height = std::max(TextHeight(), least);
    SetFrame(fitted);
}

} // namespace appkit
