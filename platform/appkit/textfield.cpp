/*
 * Implements text fields on Qt widgets: a label for static text and a line edit for input and
 * secure fields, which may also sit inside a combo box. The editor's validator asks the field
 * about a proposed text; an accepted user edit then reaches UserEdited, and Return or loss of
 * focus reaches EndEditing. The editing flag ties these together, so that an end is reported only
 * after editing began. Most appearance setters store their value and call Restyle, which applies
 * the stored state to the widget. Widgets point back at their field without owning it, so the
 * field's destructor clears those pointers, and callbacks that may run client code keep the field
 * retained.
 */
#include "platform/appkit/textfield.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QValidator>

#include <algorithm>

#include "font_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"
#include "textfield_p.h"
#include "window_p.h"

namespace appkit {

// Read from the palette at each call, so the result follows a change of desktop colours.
CalibratedColor SystemTextColor()
{
    QColor color = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return CalibratedColor{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

// The way in for the widget classes and signal handlers below, which are not members of the field.
struct TextFieldAccess {
    static void Edited(TextField* field) { field->UserEdited(); }
    static void Finished(TextField* field) { field->EndEditing(); }
    static bool Valid(TextField* field, const std::string& proposed, std::string& error)
    {
        return field->IsPartialStringValid(proposed, error);
    }
    static void Refused(TextField* field, const std::string& error)
    {
        // After the window system has finished with the refused edit.
        field->Retain();
        // The lambda copies the error text, since the caller's string is gone by the time it runs.
        // Its Release balances the Retain above, which keeps the field alive until then.
        cf::RunLoop::Post([field, error] {
            field->DidFailToValidate(error);
            field->Release();
        });
    }
    // Qt moves its focus first, and the window's first responder is brought into line afterwards.
    // If the window refuses the field, the field is not told that it became first responder; a
    // field without a window is told directly.
    static void FocusGained(TextField* field)
    {
        Window* window = field->GetWindow();
        if (window && window->FirstResponder() != field && !window->MakeFirstResponder(field))
            return;
        field->DidBecomeFirstResponder();
    }
};

namespace {

QColor ToQt(const CalibratedColor& color)
{
    return QColor::fromRgbF((float)color.red, (float)color.green, (float)color.blue, (float)color.alpha);
}

Qt::Alignment ToQt(FieldAlignment alignment)
{
    switch (alignment) {
    case FieldAlignment::Centre: return Qt::AlignHCenter;
    case FieldAlignment::Right: return Qt::AlignRight;
    case FieldAlignment::Left: break;
    }
    return Qt::AlignLeft;
}

// Asks the field about every edit: the text last accepted (or set) is not asked about again,
// so a check the window system makes of the standing text raises nothing.
class FieldValidator : public QValidator {
public:
    FieldValidator(TextField* owner, QObject* parent) : QValidator(parent), field(owner) {}
    TextField* field;
    QString accepted;

    State validate(QString& input, int& pos) const override
    {
        (void)pos;
        // The field is null once its TextField has been destroyed; the editor then accepts
        // whatever it holds.
        if (!field || input == accepted)
            return Acceptable;
        std::string error;
        if (TextFieldAccess::Valid(field, input.toStdString(), error)) {
            // QValidator declares validate const, so remembering the accepted text needs the cast.
            const_cast<FieldValidator*>(this)->accepted = input;
            return Acceptable;
        }
        // Invalid makes the line edit drop the change. If "12" was accepted and "12x" is refused,
        // the text stays "12" and passes the next check without a question.
        TextFieldAccess::Refused(field, error);
        return Invalid;
    }
};

// The editor of an input: forwards focus, clicks, Tab and the edit keys to the field.
class LineEditWidget : public QLineEdit {
public:
    explicit LineEditWidget(TextField* owner) : field(owner)
    {
        // The validator is a child of the editor and is deleted with it.
        validator = new FieldValidator(owner, this);
        setValidator(validator);
        setContextMenuPolicy(Qt::NoContextMenu);
    }
    TextField* field;
    FieldValidator* validator;

protected:
    bool event(QEvent* e) override
    {
        // Tab moves along the key-view loop before the toolkit's own focus chain sees it.
        if (field && e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Tab with Control or Alt is left to Qt.
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Shift+Tab may arrive as its own Backtab key or as Tab with the Shift modifier.
                bool back = key->key() == Qt::Key_Backtab ||
                            (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
                if (back || key->key() == Qt::Key_Tab) {
                    // Moving the focus can run client code that releases the field. Its destructor
                    // would set the member to null, so the balancing Release needs a local
                    // pointer.
                    TextField* held = field;
                    held->Retain();
                    if (back)
                        held->InsertBacktab();
                    else
                        held->InsertTab();
                    held->Release();
                    // Reporting the event as handled keeps Qt from moving the focus a second time.
                    return true;
                }
            }
        }
        return QLineEdit::event(e);
    }
    // Sends the standard edit keys through PerformEditAction, so they obey the same rules for
    // secure fields and pasting as other callers of it. The key is consumed even if the action
    // does nothing. Select-all is not in the table and stays with QLineEdit.
    void keyPressEvent(QKeyEvent* key) override
    {
        struct {
            QKeySequence::StandardKey sequence;
            View::EditAction action;
        } const edits[] = {
            {QKeySequence::Paste, View::kEditPaste}, {QKeySequence::Cut, View::kEditCut},
            {QKeySequence::Copy, View::kEditCopy},   {QKeySequence::Undo, View::kEditUndo},
            {QKeySequence::Redo, View::kEditRedo},
        };
        if (field)
            for (const auto& edit : edits)
                if (key->matches(edit.sequence)) {
                    field->PerformEditAction(edit.action);
                    return;
                }
        QLineEdit::keyPressEvent(key);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        // Focus that comes back when a popup closes is not a new start, so the field is not told.
        if (field && e->reason() != Qt::PopupFocusReason) {
            TextField* held = field;
            held->Retain();
            TextFieldAccess::FocusGained(held);
            held->Release();
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!field) {
            QLineEdit::mousePressEvent(e);
            return;
        }
        TextField* held = field;
        held->Retain();
        // The field sees the press before the editor does, and the local pointer keeps it alive
        // while its handlers run.
        DeliverMousePress(this, *e, held, 1);
        // A right click goes to the field alone and does not move the editor's cursor.
        if (e->button() != Qt::RightButton)
            QLineEdit::mousePressEvent(e);
        held->Release();
    }
    // QLineEdit inserts the selection on release, so returning early here is what stops the paste
    // when the field answers false.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The middle button pastes the window system's selection: a paste like any other.
        if (field && e->button() == Qt::MiddleButton && !field->ReadSelectionFromPasteboard())
            return;
        QLineEdit::mouseReleaseEvent(e);
    }
};

// A static text: the label draws its text in the field's drawing rectangle.
class LabelWidget : public QLabel {
public:
    // Plain text keeps Qt from reading markup in the string, which then shows as written.
    explicit LabelWidget(TextField* owner) : field(owner) { setTextFormat(Qt::PlainText); }
    TextField* field;

protected:
    // Replaces QLabel's own painting, because alignment, truncation, background and drawing
    // rectangle come from the field.
    void paintEvent(QPaintEvent* e) override
    {
        (void)e;
        if (!field)
            return;
        QPainter painter(this);
        if (field->DrawsBackground())
            painter.fillRect(rect(), ToQt(field->BackgroundColor()));
        Rect bounds = MakeRect(0, 0, width(), height());
        Rect at = field->DrawingRectForBounds(bounds);
        QRectF box(at.origin.x, at.origin.y, at.size.width, at.size.height);
        painter.setFont(font());
        painter.setPen(ToQt(field->TextColor()));
        QString shown = text();
        // Only wrapped text with a spacing or a height limit needs its lines placed by hand;
        // drawText handles the other cases.
        if (field->LineBreak() == FieldLineBreak::Clip &&
            (field->LineSpacing() > 0 || field->MaximumLineHeight() > 0)) {
            DrawParagraph(painter, box, shown);
            return;
        }
        int flags = (int)ToQt(field->Alignment()) | Qt::AlignTop;
        switch (field->LineBreak()) {
        case FieldLineBreak::TruncateTail:
            // Eliding shortens the text to the box's width, so the truncating modes draw it
            // without word wrap.
            shown = fontMetrics().elidedText(shown, Qt::ElideRight, (int)box.width());
            break;
        case FieldLineBreak::TruncateMiddle:
            shown = fontMetrics().elidedText(shown, Qt::ElideMiddle, (int)box.width());
            break;
        case FieldLineBreak::Clip:
            flags |= Qt::TextWordWrap;
            break;
        }
        painter.drawText(box, flags, shown);
    }
    // The press is not passed on to QLabel.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (!field)
            return;
        DeliverMousePress(this, *e, field, 1);
    }

private:
    // Wrapped at the box's width; every line takes at most the maximum line height, and the
    // spacing follows it.
    void DrawParagraph(QPainter& painter, const QRectF& box, const QString& shown)
    {
        QTextLayout layout(shown, font(), this);
        QTextOption option(ToQt(field->Alignment()));
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0;
        // An invalid line means that the text is used up. The width has to be set before the
        // height is read, because setting it is what fills the line.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, y));
            double height = line.height();
            if (field->MaximumLineHeight() > 0)
                height = std::min(height, field->MaximumLineHeight());
            y += height + field->LineSpacing();
        }
        layout.endLayout();
        // Line positions were counted from zero, so the box's corner is added here.
        layout.draw(&painter, box.topLeft());
    }
};

LineEditWidget* NewEditor(TextField* field)
{
    auto* edit = new LineEditWidget(field);
    // textEdited is emitted for user edits and not for setText, so a value set by the program does
    // not start editing.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [field] { TextFieldAccess::Edited(field); });
    // Emitted on Return and on loss of focus. EndEditing ignores a repeat, so the two may follow
    // each other.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [field] { TextFieldAccess::Finished(field); });
    return edit;
}

// Runs while the field's base class is still being built, so the field pointer may only be stored
// here, not used.
NativeWidget* MakeWidget(TextField* field, TextField::Kind kind)
{
    if (kind == TextField::kStatic)
        return new NativeWidget(new LabelWidget(field));
    LineEditWidget* edit = NewEditor(field);
    if (kind == TextField::kSecure) {
        edit->setEchoMode(QLineEdit::Password);
        // Text dragged onto a secure field is not taken in.
        edit->setAcceptDrops(false);
    }
    return new NativeWidget(edit);
}

// The field's own editor, or the one inside a combo box.
LineEditWidget* LineEditOf(const View* view)
{
    QWidget* widget = WidgetOf(view);
    // An editable combo box holds its editor as a child, so it has to be unwrapped before the
    // cast. The result is null if the editor is not a LineEditWidget, and callers check for that.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return dynamic_cast<LineEditWidget*>(combo->lineEdit());
    return dynamic_cast<LineEditWidget*>(widget);
}

LabelWidget* LabelOf(const View* view)
{
    return dynamic_cast<LabelWidget*>(WidgetOf(view));
}

} // namespace

// The editor is returned without a parent, so the caller has to give it an owner.
QLineEdit* NewFieldEditor(TextField* field)
{
    return NewEditor(field);
}

// Takes a ready-made widget, such as a combo box with an editor inside, and treats it as an input
// field.
TextField::TextField(const Rect& frameRect, NativeWidget* adopt) : View(frameRect, adopt), kind(kInput)
{
    Restyle();
}

// The base class is initialised before kind, which is why MakeWidget is given the parameter and
// not the member.
TextField::TextField(const Rect& frameRect, Kind fieldKind) : View(frameRect, MakeWidget(this, fieldKind)), kind(fieldKind)
{
    if (kind == kStatic) {
        editable = false;
        selectable = false;
        drawsBackground = false;
    }
    Restyle();
}

TextField::~TextField()
{
    if (LineEditWidget* edit = LineEditOf(this)) {
        // Events that reach the widget from now on find no field and fall back to plain Qt
        // behaviour.
        edit->field = nullptr;
        edit->validator->field = nullptr;
        // The signal handlers made in NewEditor hold the field pointer themselves, so clearing the
        // members is not enough. The editor is both sender and context of those connections, hence
        // its place on both sides.
        QObject::disconnect(edit, nullptr, edit, nullptr);
    }
    if (LabelWidget* label = LabelOf(this))
        label->field = nullptr;
}

void TextField::SetStringValue(const std::string& text)
{
    value = text;
    QString shown = QString::fromStdString(text);
    if (LineEditWidget* edit = LineEditOf(this)) {
        // Must come before setText, which runs the validator: a value set by the program is then
        // accepted without asking the field.
        edit->validator->accepted = shown;
        edit->setText(shown);
    }
    if (LabelWidget* label = LabelOf(this)) {
        label->setText(shown);
        label->update();
    }
}

// The widget is asked first because typing changes it before the stored value, which is only
// brought up to date in EndEditing.
std::string TextField::Text() const
{
    if (LineEditWidget* edit = LineEditOf(this))
        return edit->text().toStdString();
    if (LabelWidget* label = LabelOf(this))
        return label->text().toStdString();
    return value;
}

void TextField::SetEditable(bool on)
{
    editable = on;
    Restyle();
}

void TextField::SetSelectable(bool on)
{
    selectable = on;
    Restyle();
}

void TextField::SetDrawsBackground(bool on)
{
    drawsBackground = on;
    Restyle();
}

void TextField::SetBackgroundColor(const CalibratedColor& color)
{
    background = color;
    Restyle();
}

void TextField::SetTextColor(const CalibratedColor& color)
{
    // While this is false, TextColor follows the desktop palette and ignores textColor.
    explicitTextColor = true;
    textColor = color;
    Restyle();
}

void TextField::SetSystemTextColor()
{
    explicitTextColor = false;
    Restyle();
}

CalibratedColor TextField::TextColor() const
{
    return explicitTextColor ? textColor : SystemTextColor();
}

void TextField::SetUnderlined(bool on)
{
    underlined = on;
    Restyle();
}

void TextField::SetAlignment(FieldAlignment to)
{
    alignment = to;
    Restyle();
}

void TextField::SetLineBreak(FieldLineBreak to)
{
    lineBreak = to;
    Restyle();
}

void TextField::SetPlaceholder(const std::string& text)
{
    placeholder = text;
    if (LineEditWidget* edit = LineEditOf(this))
        edit->setPlaceholderText(QString::fromStdString(text));
}

double TextField::FontPointSize() const
{
    QWidget* widget = WidgetOf(this);
    if (!widget)
        return 0;
    QFont font = widget->font();
    // Qt reports a pixel size of -1 for a font set in points, which is then converted at 96 dots
    // per inch: 9 points give 12.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

// Only a label that wraps its text reads these values, and zero or less switches the limit off.
// Neither touches palette or font, so a repaint is enough.
void TextField::SetLineSpacing(double spacing, double maximum)
{
    lineSpacing = spacing;
    maximumLineHeight = maximum;
    if (QWidget* widget = WidgetOf(this))
        widget->update();
}

Font TextField::GetFont() const
{
    QWidget* widget = WidgetOf(this);
    return widget ? FontFromQt(widget->font()) : Font();
}

void TextField::SetFont(const Font& font)
{
    QWidget* widget = WidgetOf(this);
    if (!widget || font.IsNil())
        return;
    QFont qfont = font.data_()->font;
    // Underline and strikeout belong to the field, so they override what the given font carries.
    qfont.setUnderline(underlined);
    qfont.setStrikeOut(struckOut);
    widget->setFont(qfont);
    widget->update();
}

bool TextField::GetOwnText(std::string& text) const
{
    text = Text();
    return true;
}

bool TextField::GetWholeTextAttributes(WholeTextAttributes& attributes) const
{
    // An empty text has no attributes to report.
    if (Text().empty())
        return false;
    attributes.underline = underlined;
    attributes.strikethrough = struckOut;
    return true;
}

bool TextField::SetWholeTextAttributes(const WholeTextAttributes& attributes)
{
    // Set before SetUnderlined, whose Restyle applies both flags at once.
    struckOut = attributes.strikethrough;
    SetUnderlined(attributes.underline);
    return true;
}

// Leaves 2 free at each side: bounds 100 wide at x 0 give 96 at x 2.
Rect TextField::DrawingRectForBounds(const Rect& bounds) const
{
    return MakeRect(bounds.origin.x + 2, bounds.origin.y, bounds.size.width - 4, bounds.size.height);
}

void TextField::SetPointingHandCursor(bool on)
{
    if (QWidget* widget = WidgetOf(this)) {
        if (on)
            widget->setCursor(Qt::PointingHandCursor);
        else
            widget->unsetCursor();
    }
}

void TextField::Restyle()
{
    QWidget* widget = WidgetOf(this);
    if (!widget)
        return;
    // What the field sets shows in every state: a disabled field's colour is its owner's choice.
    // A disabled input field is the exception: it must not look as if it took typing, so it
    // keeps the desktop's dimmed text on the window's colour.
    QPalette palette = widget->palette();
    QColor text = ToQt(TextColor());
    const QPalette desktop = QApplication::palette();
    // Qt picks the colour group by the widget's state, so each group has to be filled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        if (group == QPalette::Disabled && kind != kStatic) {
            palette.setColor(group, QPalette::WindowText, desktop.color(QPalette::Disabled, QPalette::WindowText));
            palette.setColor(group, QPalette::Text, desktop.color(QPalette::Disabled, QPalette::Text));
            palette.setColor(group, QPalette::Base, desktop.color(QPalette::Active, QPalette::Window));
            continue;
        }
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        if (drawsBackground)
            palette.setColor(group, QPalette::Base, ToQt(background));
    }
    widget->setPalette(palette);
    // Starts from the widget's current font, so family and size set by SetFont survive.
    QFont font = widget->font();
    font.setUnderline(underlined);
    font.setStrikeOut(struckOut);
    widget->setFont(font);
    if (LineEditWidget* edit = LineEditOf(this)) {
        edit->setAlignment(ToQt(alignment) | Qt::AlignVCenter);
        edit->setReadOnly(!editable);
        // A read-only field that is selectable still takes focus, so its text can be marked and
        // copied; one that is neither cannot be focused.
        edit->setFocusPolicy(editable || selectable ? Qt::StrongFocus : Qt::NoFocus);
    }
    widget->update();
}

// Qt also reports a widget as disabled while one of its ancestors is disabled.
bool TextField::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    return widget && widget->isEnabled();
}

void TextField::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this))
        widget->setEnabled(enabled);
}

bool TextField::RespondsToEditAction(EditAction action) const
{
    (void)action;
    return kind != kStatic;
}

// Returns false only when there is no editor. Cut, copy, undo and redo on a secure field change
// nothing yet count as handled.
bool TextField::PerformEditAction(EditAction action)
{
    QLineEdit* edit = LineEditOf(this);
    if (!edit)
        return false;
    // A secure field's text goes neither to the pasteboard nor to an undo step.
    bool secure = kind == kSecure;
    switch (action) {
    case kEditCut:
        if (!secure)
            edit->cut();
        break;
    case kEditCopy:
        if (!secure)
            edit->copy();
        break;
    case kEditPaste:
        // The field may take or decline the pasteboard's content itself; the editor pastes only on
        // true.
        if (ReadSelectionFromPasteboard())
            edit->paste();
        break;
    case kEditSelectAll: edit->selectAll(); break;
    case kEditUndo:
        if (!secure)
            edit->undo();
        break;
    case kEditRedo:
        if (!secure)
            edit->redo();
        break;
    }
    return true;
}

bool TextField::ResignFirstResponder()
{
    EndEditing();
    return true;
}

// Does nothing unless this field is the first responder, so a Tab that arrives late cannot move
// the focus away from another view.
void TextField::InsertTab()
{
    if (Window* window = GetWindow())
        if (window->FirstResponder() == this)
            window->SelectKeyViewFollowingView(this);
}

void TextField::InsertBacktab()
{
    if (Window* window = GetWindow())
        if (window->FirstResponder() == this)
            window->SelectKeyViewPrecedingView(this);
}

void TextField::UserEdited()
{
    Retain();
    if (!editing) {
        // Set before the callback, so an edit made inside it does not announce a second beginning.
        // Typing two letters gives one begin and two changes.
        editing = true;
        TextDidBeginEditing();
    }
    TextDidChange();
    Release();
}

// Starts editing without announcing it, so that the later EndEditing stores the text and reports
// the end. A field that is not first responder is left alone.
void TextField::NoteTextChangedForUser()
{
    Window* window = GetWindow();
    if (window && window->FirstResponder() == this)
        editing = true;
}

void TextField::EndEditing()
{
    if (!editing)
        return;
    // Cleared before the callback: if that moves the focus and leads back here through
    // ResignFirstResponder, the second call returns at once.
    editing = false;
    // The typed text has to be in the stored value before the end is reported.
    if (QLineEdit* edit = LineEditOf(this))
        value = edit->text().toStdString();
    ControlTextDidEndEditing();
}

} // namespace appkit
