/*
 * Draws what stands in the rows of an outline view: row backgrounds and selection, text fields and
 * pictures. These views have no native widget of their own; they paint with the context's
 * QPainter, and a new colour, text or picture asks the enclosing outline view to redraw. Only a
 * field being edited gets a widget: BecomeFirstResponder lays a line editor over it in the rows
 * area, and the field stops drawing itself while that editor exists. EndEditing removes the
 * editor, either taking its text and posting a notification or dropping the text silently.
 */
#include "platform/appkit/tablecellview.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "../coregraphics/context_p.h"
#include "font_p.h"
#include "nativewidget_p.h"
#include "outlineview_p.h"
#include "platform/appkit/event.h"
#include "platform/appkit/image.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"

namespace appkit {

namespace {

QColor ToQt(const CalibratedColor& color)
{
    return QColor::fromRgbF((float)color.red, (float)color.green, (float)color.blue, (float)color.alpha);
}

// The text inset of a field's cell at either side, in points.
constexpr double kFieldInset = 2;

} // namespace

TableRowView::TableRowView(const Rect& frameRect) : View(frameRect, nullptr) {}

void TableRowView::SetBackgroundColor(const CalibratedColor& color)
{
    background = color;
    // Until a colour is set once, the row fills no background at all.
    hasBackground = true;
    if (OutlineView* outline = OutlineViewAccess::Enclosing(this))
        outline->SetNeedsDisplay();
}

void TableRowView::DrawSelectionInRect(cg::Context& context, const Rect& dirty)
{
    QPainter* painter = context.impl()->Prepare();
    if (!painter)
        return;
    QPalette::ColorGroup group = emphasized ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(QRectF(dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height),
                      QApplication::palette().color(group, QPalette::Highlight));
}

void TableRowView::DrawRect(cg::Context& context, const Rect& dirty)
{
    if (hasBackground)
        if (QPainter* painter = context.impl()->Prepare())
            painter->fillRect(QRectF(dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height),
                              ToQt(background));
    // Drawn after the background, which would otherwise cover the selection.
    if (selected)
        DrawSelectionInRect(context, dirty);
}

TableCellView::TableCellView(const Rect& frameRect) : View(frameRect, nullptr) {}

// The line editor over a field being edited.
struct CellTextField::Editor {
    std::unique_ptr<NativeWidget> native;
    // The user changed the text in this editing (the beginning was posted).
    bool began = false;
};

namespace {

class CellEditorWidget : public QLineEdit {
public:
    CellEditorWidget(CellTextField* owner, QWidget* parent) : QLineEdit(parent), field(owner)
    {
        setFrame(false);
        setContextMenuPolicy(Qt::NoContextMenu);
    }
    // EndEditing sets this to null. The widget can live on until the event loop deletes it, and by
    // then it behaves as a plain line edit that no longer reaches the field.
    CellTextField* field;

protected:
    void keyPressEvent(QKeyEvent* key) override
    {
        // Shift is not among these modifiers, so Shift+Tab, which arrives as Backtab, still ends
        // the editing. Return or Escape with Control, Alt or Meta goes to the line edit.
        bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (field && plain && key->key() == Qt::Key_Escape) {
            // The editing ends with the text as it was; the key goes no further (to the window,
            // where Escape would close it).
            CellTextField* held = field;
            // Ending the editing can run code that lets the field go, so it is held until the call
            // is over.
            held->Retain();
            held->AbortEditing();
            held->Release();
            return;
        }
        if (field && plain &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab ||
             key->key() == Qt::Key_Backtab)) {
            Finish();
            return;
        }
        QLineEdit::keyPressEvent(key);
    }
    bool event(QEvent* e) override
    {
        // Tab ends the editing here, never moves the toolkit's focus.
        if (field && e->type() == QEvent::KeyPress) {
            // QWidget's own event handling turns Tab into a focus change before keyPressEvent
            // would see it, so the key is caught here and passed on directly.
            auto* key = static_cast<QKeyEvent*>(e);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
        }
        return QLineEdit::event(e);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        // The window lost the focus to another: the editing ends without what was typed, once this
        // event is done, unless the window has the focus back by then.
        if (!field || e->reason() != Qt::ActiveWindowFocusReason)
            return;
        // By the time the queued call runs, the widget may be deleted, the editing over or the
        // window active again, so each is checked anew there.
        QPointer<CellEditorWidget> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self || !self->field || self->isActiveWindow())
                    return;
                CellTextField* held = self->field;
                held->Retain();
                held->AbortEditing();
                held->Release();
            },
            Qt::QueuedConnection);
    }

private:
    // The outline view takes the focus back, which ends the editing.
    void Finish()
    {
        CellTextField* held = field;
        held->Retain();
        Window* window = held->GetWindow();
        OutlineView* outline = OutlineViewAccess::Enclosing(held);
        // Giving up the focus leads to the field's ResignFirstResponder, and that commits the
        // text. If the field is not the first responder, nothing is ended here.
        if (window && window->FirstResponder() == held)
            window->MakeFirstResponder(outline);
        held->Release();
    }
};

} // namespace

CellTextField::CellTextField(const Rect& frameRect)
    : View(frameRect, nullptr), font(Font::LabelFontOfSize(SystemFontSize()))
{
}

// The value as one line of text shaped in a font, and where the toolkit's text box would put it.
struct CellTextField::Shaped {
    // The value, font, width, line break and direction form the key of this one-entry cache. The
    // drawable flag also remembers a refusal, so the same text is not examined again at each draw.
    std::string value;
    QFont font;
    double width = -1;
    FieldLineBreak lineBreak = FieldLineBreak::Clip;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool drawable = false;
    QTextLayout layout;
    // The line's natural width and its advance (they differ by trailing blanks), and its height.
    double naturalWidth = 0;
    double advance = 0;
    double height = 0;
};

CellTextField::~CellTextField()
{
    // Nothing is committed here: a commit would retain the field and post a notification about an
    // object that is being destroyed.
    EndEditing(false);
}

void CellTextField::SetStringValue(const std::string& text)
{
    // The stored value changes even during editing, so an abort afterwards returns to this text
    // and not to the one from before the editing.
    value = text;
    if (editor && editor->native && editor->native->widget) {
        auto* edit = static_cast<QLineEdit*>(editor->native->widget.data());
        edit->blockSignals(true);
        edit->setText(QString::fromStdString(text));
        edit->blockSignals(false);
    }
    if (OutlineView* outline = OutlineViewAccess::Enclosing(this))
        outline->SetNeedsDisplay();
}

std::string CellTextField::Text() const
{
    // During editing the answer is the text as typed so far, which reaches the stored value only
    // on commit.
    if (editor && editor->native && editor->native->widget)
        return static_cast<QLineEdit*>(editor->native->widget.data())->text().toStdString();
    return value;
}

bool CellTextField::IsEditing() const
{
    return editor != nullptr;
}

void CellTextField::SetBordered(bool on)
{
    // Like the setters for background, alignment and line break, this only stores the setting,
    // which takes effect when the field is next drawn.
    bordered = on;
}

void CellTextField::SetDrawsBackground(bool on)
{
    drawsBackground = on;
}

void CellTextField::SetAlignment(FieldAlignment on)
{
    alignment = on;
}

void CellTextField::SetLineBreak(FieldLineBreak on)
{
    lineBreak = on;
}

void CellTextField::SetEnabled(bool on)
{
    enabled = on;
    if (editor && editor->native && editor->native->widget)
        editor->native->widget->setEnabled(on);
}

void CellTextField::SetFont(const Font& on)
{
    // A nil font is ignored and the earlier one stays.
    if (!on.IsNil())
        font = on;
}

bool CellTextField::GetOwnText(std::string& text) const
{
    text = Text();
    return true;
}

namespace {

QString Shown(const QString& text, const QFont& font, double width, FieldLineBreak lineBreak)
{
    switch (lineBreak) {
    case FieldLineBreak::TruncateTail:
        return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    case FieldLineBreak::TruncateMiddle:
        return QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, width);
    case FieldLineBreak::Clip:
        break;
    }
    return text;
}

double TextWidth(const Rect& bounds)
{
    // A field 100 points wide leaves 96 for the text; one narrower than 4 leaves 0, not a negative
    // width.
    return std::max(0.0, bounds.size.width - 2 * kFieldInset);
}

} // namespace

std::string CellTextField::DisplayedText() const
{
    if (font.IsNil())
        return value;
    return Shown(QString::fromStdString(value), font.data_()->font, TextWidth(Bounds()), lineBreak).toStdString();
}

bool CellTextField::IsTruncated() const
{
    if (font.IsNil())
        return false;
    // Measures the whole text whatever the line break, so a text that is merely clipped counts as
    // truncated too: an advance of 120 in a room of 96 gives true.
    return QFontMetricsF(font.data_()->font).horizontalAdvance(QString::fromStdString(value)) > TextWidth(Bounds());
}

// Returns the text laid out as one line, or null when the caller must let the toolkit draw it. The
// result belongs to the field's cache and holds only until the next call, which may lay it out
// anew.
CellTextField::Shaped* CellTextField::ShapedFor(const QPainter& painter, double width)
{
    const QFont& drawFont = painter.font();
    const Qt::LayoutDirection direction = painter.layoutDirection();
    // A painter laid out right to left mirrors the alignment: the toolkit's own box does that.
    if (value.empty() || direction == Qt::RightToLeft)
        return nullptr;
    // Comparing two QFonts leaves out the resolve mask, which tells the attributes that were set
    // explicitly, so it is compared separately.
    if (shaped && shaped->value == value && shaped->width == width && shaped->lineBreak == lineBreak &&
        shaped->direction == direction && shaped->font == drawFont &&
        shaped->font.resolveMask() == drawFont.resolveMask())
        return shaped->drawable ? shaped.get() : nullptr;
    if (!shaped)
        shaped = std::make_unique<Shaped>();
    Shaped& s = *shaped;
    s.value = value;
    s.width = width;
    s.lineBreak = lineBreak;
    s.direction = direction;
    s.font = drawFont;
    // Stays false until the end, so each early return below leaves a refusal in the cache for this
    // key.
    s.drawable = false;
    QString text = QString::fromStdString(value);
    // Breaks, tabs and length variants (which the toolkit's text box turns into blanks or
    // chooses among) and trailing blanks (which its eliding measures and its layout does not)
    // are left to the toolkit.
    for (QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == QChar(0x9c))
            return nullptr;
    if (text.back().isSpace())
        return nullptr;
    s.layout.clearLayout();
    s.layout.setText(text);
    s.layout.setFont(drawFont);
    QTextOption option;
    // The text's direction as the painter's (which may leave it to the text's letters).
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    s.layout.setTextOption(option);
    s.layout.setCacheEnabled(true);
    s.layout.beginLayout();
    QTextLine line = s.layout.createLine();
    if (line.isValid()) {
        // The line is made far wider than the field so that the text is not wrapped; whether it
        // fits is judged afterwards from its natural width.
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    s.layout.endLayout();
    if (!line.isValid() || s.layout.lineCount() != 1)
        return nullptr;
    // For a room of 96 points the limit below is 6144 units: a natural width of 96.005 rounds to
    // 6144 and fits, while 96.01 rounds to 6145 and is left to the toolkit. A clipped text is not
    // refused for its width.
    s.naturalWidth = line.naturalTextWidth();
    s.advance = line.horizontalAdvance();
    s.height = line.ascent() + line.descent();
    // A text wider than its room is elided by the toolkit, in 1/64 points as it measures.
    if (lineBreak != FieldLineBreak::Clip && std::lround(s.naturalWidth * 64) > std::lround(width * 64))
        return nullptr;
    s.drawable = true;
    return &s;
}

void CellTextField::DrawRect(cg::Context& context, const Rect& dirty)
{
    (void)dirty;
    // The editor shows the text while editing.
    if (editor)
        return;
    QPainter* painter = context.impl()->Prepare();
    if (!painter || font.IsNil())
        return;
    const QPalette palette = QApplication::palette();
    Rect bounds = Bounds();
    if (drawsBackground)
        painter->fillRect(QRectF(0, 0, bounds.size.width, bounds.size.height), palette.color(QPalette::Base));
    // Being disabled goes before being emphasized, so a disabled field in a selected row keeps the
    // disabled colour.
    QColor colour;
    if (!enabled)
        colour = palette.color(QPalette::Disabled, QPalette::Text);
    else if (backgroundStyle == BackgroundStyle::Emphasized)
        colour = palette.color(QPalette::Active, QPalette::HighlightedText);
    else
        colour = palette.color(QPalette::Active, QPalette::Text);
    const QFont& qfont = font.data_()->font;
    // Has to be set before ShapedFor, which takes its font from the painter for both the layout
    // and the cache key.
    painter->setFont(qfont);
    painter->setPen(colour);
    QRectF box(kFieldInset, 0, TextWidth(bounds), bounds.size.height);
    Qt::Alignment horizontal = alignment == FieldAlignment::Right    ? Qt::AlignRight
                               : alignment == FieldAlignment::Centre ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
    Shaped* line = ShapedFor(*painter, box.width());
    if (line) {
        // Placed as the toolkit's text box places one line (vertically centred, the alignment
        // by the line's width and drawn by its advance), from the one shaping that also told
        // whether the text fits.
        const double yOff = (box.height() - line->height) / 2;
        // Left alignment keeps both offsets at 0. In a box 96 wide, a centred line of 100 gets -2
        // and stands out by 2 on either side.
        double xBounds = 0;
        double xDraw = 0;
        if (horizontal == Qt::AlignRight) {
            xBounds = box.width() - line->naturalWidth;
            xDraw = box.width() - line->advance;
        } else if (horizontal == Qt::AlignHCenter) {
            xBounds = (box.width() - line->naturalWidth) / 2;
            xDraw = (box.width() - line->advance) / 2;
        }
        // The clip is set only when the line leaves the box, sideways or in height; a line that
        // fits is drawn without saving and restoring the painter.
        const bool clip = !box.contains(QRectF(box.x() + xBounds, box.y() + yOff, line->naturalWidth, line->height));
        if (clip) {
            painter->save();
            painter->setClipRect(box, Qt::IntersectClip);
        }
        line->layout.lineAt(0).draw(painter, QPointF(box.x() + xDraw, box.y() + yOff));
        if (clip)
            painter->restore();
    } else if (!value.empty()) {
        // Reached when the shaping was refused, with the text already elided to the box if the
        // line break asks for it.
        painter->drawText(box, (int)(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                          Shown(QString::fromStdString(value), qfont, box.width(), lineBreak));
    }
    if (bordered) {
        painter->setPen(palette.color(QPalette::Mid));
        painter->setBrush(Qt::NoBrush);
        // The half-point inset keeps a line one point wide wholly inside the bounds.
        painter->drawRect(QRectF(0.5, 0.5, bounds.size.width - 1, bounds.size.height - 1));
    }
}

bool CellTextField::BecomeFirstResponder()
{
    // Already editing: a second editor would lose what was typed in the first.
    if (editor)
        return true;
    OutlineView* outline = OutlineViewAccess::Enclosing(this);
    QWidget* area = outline ? OutlineViewAccess::RowsArea(*outline) : nullptr;
    // Without a rows area to hold an editor, the field still accepts the focus but is not editing.
    if (!area)
        return true;
    editor = std::make_unique<Editor>();
    auto* edit = new CellEditorWidget(this, area);
    edit->setFont(font.IsNil() ? QApplication::font() : font.data_()->font);
    edit->setAlignment(alignment == FieldAlignment::Right    ? Qt::AlignRight
                       : alignment == FieldAlignment::Centre ? Qt::AlignHCenter
                                                             : Qt::AlignLeft);
    edit->setText(QString::fromStdString(value));
    edit->setReadOnly(!editable);
    edit->setEnabled(enabled);
    edit->selectAll();
    editor->native = std::make_unique<NativeWidget>(edit);
    // The toolkit sends textEdited for changes by the user, not for setText, so a text set by the
    // program does not begin an editing.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this] {
        if (!editor || editor->began)
            return;
        // Set before posting, so that a change made while the observers run does not announce the
        // beginning twice.
        editor->began = true;
        Retain();
        cf::NotificationCenter::Default().Post(kControlTextDidBeginEditingNotification, this);
        Release();
    });
    PlaceEditorNow();
    edit->show();
    return true;
}

void CellTextField::PlaceEditorNow()
{
    if (!editor || !editor->native || !editor->native->widget)
        return;
    OutlineView* outline = OutlineViewAccess::Enclosing(this);
    QRect at = outline ? OutlineViewAccess::AreaRectOf(*outline, this) : QRect();
    // With no place to show it, the editor is only hidden: the editing goes on and keeps its text
    // until a later placement shows it again.
    if (at.isEmpty()) {
        editor->native->widget->hide();
        return;
    }
    editor->native->widget->setGeometry(at);
    editor->native->widget->show();
}

void OutlineViewAccess::PlaceEditor(CellTextField& field)
{
    field.PlaceEditorNow();
}

bool CellTextField::ResignFirstResponder()
{
    // Losing the focus commits the text, whereas AbortEditing drops it.
    EndEditing(true);
    return true;
}

void CellTextField::AbortEditing()
{
    if (!editor)
        return;
    Retain();
    // Has to come before the focus moves: with the editor still there, ResignFirstResponder would
    // commit the text that is to be dropped.
    EndEditing(false);
    OutlineView* outline = OutlineViewAccess::Enclosing(this);
    if (outline)
        outline->SetNeedsDisplay();
    // The focus goes where a press would have put it; the field, no longer editing, gives it up
    // without posting anything.
    if (Window* window = GetWindow())
        if (window->FirstResponder() == this)
            window->MakeFirstResponder(outline);
    Release();
}

NativeWidget* CellTextField::FocusNative() const
{
    return editor ? editor->native.get() : nullptr;
}

void CellTextField::EndEditing(bool commit)
{
    if (!editor)
        return;
    // Taken out of the member first, so the field already counts as not editing, and a nested call
    // returns at once, while the rest runs.
    std::unique_ptr<Editor> ending = std::move(editor);
    // The text must be read before the editor is let go below.
    if (commit && ending->native && ending->native->widget)
        value = static_cast<QLineEdit*>(ending->native->widget.data())->text().toStdString();
    if (ending->native && ending->native->widget)
        static_cast<CellEditorWidget*>(ending->native->widget.data())->field = nullptr;
    // The editor goes once control is back in the event loop.
    ending.reset();
    if (!commit)
        return;
    if (OutlineView* outline = OutlineViewAccess::Enclosing(this))
        outline->SetNeedsDisplay();
    Retain();
    // Posted for each commit, even if the user typed nothing and no beginning was posted. The
    // stored value is already the new one when observers read it.
    cf::NotificationCenter::Default().Post(kControlTextDidEndEditingNotification, this);
    Release();
}

void CellTextField::MouseDown(const Event& event)
{
    if (editable && enabled) {
        OutlineView* outline = OutlineViewAccess::Enclosing(this);
        if (!outline) {
            // Outside an outline view a press starts the editing at once and is not passed on.
            if (Window* window = GetWindow())
                window->MakeFirstResponder(this);
            return;
        }
        const unsigned held = kEventModifierShift | kEventModifierControl | kEventModifierOption | kEventModifierCommand;
        const int row = outline->RowForView(this);
        // Only a plain single click on the one selected row leads to editing. With rows 2 and 3
        // selected, a click in row 2 does not. A field found in no row is excluded by the test for
        // a negative index.
        if (event.clickCount == 1 && !(event.modifierFlags & held) && row >= 0 && outline->NumberOfSelectedRows() == 1 &&
            outline->IsRowSelected(row))
            OutlineViewAccess::EditAfterClick(*outline, *this);
    }
    // Reached also when an edit was requested, so the press still gets its usual handling.
    View::MouseDown(event);
}

CellImageView::CellImageView(const Rect& frameRect) : View(frameRect, nullptr) {}

CellImageView::~CellImageView()
{
    if (image)
        image->Release();
}

void CellImageView::SetImage(Image* picture)
{
    if (picture == image)
        return;
    // The new picture is retained before the old one is released, in case the old one is what
    // keeps it alive.
    if (picture)
        picture->Retain();
    if (image)
        image->Release();
    image = picture;
    if (OutlineView* outline = OutlineViewAccess::Enclosing(this))
        outline->SetNeedsDisplay();
}

Rect CellImageView::ImageRect() const
{
    Rect bounds = Bounds();
    if (!image)
        return Rect{};
    Size size = image->GetSize();
    if (size.width <= 0 || size.height <= 0)
        return Rect{};
    // Scaled down proportionally to fit, never up.
    double factor = std::min({1.0, bounds.size.width / size.width, bounds.size.height / size.height});
    // A picture of 200 by 100 in bounds of 50 by 50 gets the factor 0.25 and is placed as 50 by 25
    // at (0, 12.5). One of 16 by 16 keeps its size and sits at (17, 17). Empty pictures were
    // turned away above, before the division.
    double w = size.width * factor;
    double h = size.height * factor;
    return MakeRect((bounds.size.width - w) / 2, (bounds.size.height - h) / 2, w, h);
}

void CellImageView::DrawRect(cg::Context& context, const Rect& dirty)
{
    (void)dirty;
    if (!image)
        return;
    Rect at = ImageRect();
    if (at.size.width <= 0 || at.size.height <= 0)
        return;
    image->DrawInRect(context, at, Rect{}, 1);
}

} // namespace appkit
