/*
 * Puts a rich text editor behind a View: a QTextEdit subclass sits in the view's native widget,
 * and the view's methods find it through EditOf. Typing, deleting, cutting, pasting and input
 * method commits first ask the view for leave; Qt then makes the change, and its signals return to
 * the view as text and selection reports. Writes by the program run inside a Quiet scope, which
 * holds back the text report. Attributes are read and written over runs of equal character format,
 * and an undo group joins several program changes into one step of the document's own undo stack.
 */
#include "platform/appkit/textview.h"

#include <QContextMenuEvent>
#include <cmath>
#include <memory>
#include <QGuiApplication>
#include <QStyleHints>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextLayout>
#include <vector>

#include "nativewidget_p.h"
#include "rtf_p.h"
#include "platform/appkit/window.h"
#include "window_p.h"

namespace appkit {

unsigned DoubleClickIntervalMs()
{
    return (unsigned)QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

namespace {

class EditWidget;

EditWidget* EditOf(const View* view);

} // namespace

// The editor widget's calls into its view go through here where they concern leave to edit, focus
// and the context menu count.
struct TextViewAccess {
    static bool Ask(TextView* view, const TextRange& range, const QString& text)
    {
        return view->ShouldChangeText(range, text.toStdString());
    }
    static void FocusGained(TextView* view)
    {
        Window* window = view->GetWindow();
        // Qt has already given the widget the focus, so the window's first responder is brought
        // into line. If the window refuses, the view is not told that it became first responder.
        if (window && window->FirstResponder() != view && !window->MakeFirstResponder(view))
            return;
        view->DidBecomeFirstResponder();
    }
    static int& Menus(TextView* view) { return view->contextMenus; }
};

namespace {

TextRange RangeOf(const QTextCursor& cursor)
{
    // The start is the lower position whichever way the selection was made: anchor 7 and caret 3
    // give location 3, length 4.
    size_t start = (size_t)cursor.selectionStart();
    return TextRange{start, (size_t)cursor.selectionEnd() - start};
}

class EditWidget : public QTextEdit {
public:
    explicit EditWidget(TextView* owner) : view(owner)
    {
        setAcceptRichText(false);
        setTabChangesFocus(false);
        connect(this, &QTextEdit::textChanged, this, [this] {
            if (view && !quiet)
                view->DidChangeText();
        });
        // A plain caret move and a changed selection come as separate signals, and one action can
        // raise both. SelectionMoved compares with lastSelection, so the second one reports
        // nothing.
        connect(this, &QTextEdit::cursorPositionChanged, this, [this] { SelectionMoved(); });
        connect(this, &QTextEdit::selectionChanged, this, [this] { SelectionMoved(); });
    }
    // The view's destructor sets this to null while the widget still exists, so every handler has
    // to test it before use.
    TextView* view;
    // Set while the program writes: no change is reported.
    int quiet = 0;
    // The open undo step of the program's changes.
    std::unique_ptr<QTextCursor> undoGroup;
    // The margins are kept as given, because the viewport takes whole pixels: 4.5 is shown as 5
    // but still read back as 4.5.
    double leftMargin = 0;
    double rightMargin = 0;

    void SetTextMargins(double left, double right)
    {
        leftMargin = left;
        rightMargin = right;
        setViewportMargins((int)std::lround(left), 0, (int)std::lround(right), 0);
    }
    // The selection last reported to the view or set by the program; the next move is measured
    // against it.
    TextRange lastSelection;
    // Set while code moves the cursor itself, so that the resulting signals do not enter
    // SelectionMoved again.
    bool adjusting = false;

    TextRange Selection() const { return RangeOf(textCursor()); }
    void Select(const TextRange& range)
    {
        QTextCursor cursor = textCursor();
        // Qt's character count includes the final paragraph separator, so the last caret position
        // is one less. For "hello" the count is 6, and a range from 3 to 13 is cut to 3 to 5.
        int end = (int)std::min(range.End(), (size_t)document()->characterCount() - 1);
        cursor.setPosition(std::min((int)range.location, end));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }

    // The selection moves: the view may keep the old one.
    void SelectionMoved()
    {
        if (!view || adjusting)
            return;
        TextRange proposed = Selection();
        if (proposed == lastSelection)
            return;
        // The view may answer with another range, which is then put in place of the proposed one.
        // The result is read back from the widget, since Select may have clamped it.
        TextRange taken = view->WillChangeSelection(lastSelection, proposed);
        if (!(taken == proposed)) {
            adjusting = true;
            Select(taken);
            adjusting = false;
        }
        lastSelection = Selection();
        view->DidChangeSelection();
    }

protected:
    bool Allowed(const TextRange& range, const QString& text)
    {
        if (!view)
            return true;
        TextView* held = view;
        // The question runs program code that may drop its last reference to the view, so a
        // reference is held until the answer is in. Without a view, everything is allowed.
        held->Retain();
        bool allowed = TextViewAccess::Ask(held, range, text);
        held->Release();
        return allowed;
    }
    bool event(QEvent* e) override
    {
        // Tab is the text's own key here, never the toolkit's focus key.
        if (view && e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Tab with Control or Alt is left to Qt.
            if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                keyPressEvent(key);
                return true;
            }
        }
        return QTextEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // With no view, or in a read-only text, Qt handles the key alone and the view is not
        // asked.
        if (!view || isReadOnly()) {
            QTextEdit::keyPressEvent(e);
            return;
        }
        TextRange selection = Selection();
        // Shift does not count against a plain key, so capitals and Shift+Return take the same
        // branches as their unshifted forms.
        bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (e->matches(QKeySequence::Cut)) {
            if (selection.length == 0 || Allowed(selection, QString()))
                QTextEdit::keyPressEvent(e);
            return;
        }
        if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab)) {
            bool newline = e->key() != Qt::Key_Tab;
            const char* selector = newline ? ((e->modifiers() & Qt::ShiftModifier) ? "insertLineBreak:" : "insertNewline:")
                                           : "insertTab:";
            // The view is offered the key as a command first. When it takes the command, nothing
            // is inserted and no leave to edit is asked.
            if (view->DoCommandBySelector(selector))
                return;
            QString text = newline ? QString("\n") : QString("\t");
            // Inserting through the cursor replaces the selected text, and Qt turns a newline into
            // a paragraph break.
            if (Allowed(selection, text))
                textCursor().insertText(text);
            return;
        }
        if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
            // Without a selection the view is asked about the one character beside the caret: at
            // 5, Backspace asks about location 4 and Delete about location 5. At the very start or
            // end the range stays empty, and the key goes to Qt unasked.
            TextRange range = selection;
            if (range.length == 0) {
                if (e->key() == Qt::Key_Backspace && range.location > 0)
                    range = TextRange{range.location - 1, 1};
                else if (e->key() == Qt::Key_Delete && range.location + 1 < (size_t)document()->characterCount())
                    range = TextRange{range.location, 1};
            }
            if (range.length == 0 || Allowed(range, QString()))
                QTextEdit::keyPressEvent(e);
            return;
        }
        QString typed = e->text();
        // Keys whose text is a control character, such as Escape, fail the print test and fall
        // through to Qt, as do arrows and shortcuts. A paste shortcut is still asked about, in
        // insertFromMimeData.
        if (plain && !typed.isEmpty() && typed.at(0).isPrint()) {
            if (Allowed(selection, typed))
                QTextEdit::keyPressEvent(e);
            return;
        }
        QTextEdit::keyPressEvent(e);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Qt comes here for a paste and for a drop. The view is asked with the plain text, even
        // when the source also holds rich text.
        if (!source || Allowed(Selection(), source->text()))
            QTextEdit::insertFromMimeData(source);
    }
    void inputMethodEvent(QInputMethodEvent* e) override
    {
        // Only committed text needs leave; text still being composed passes through. A refused
        // commit is accepted as an event and goes no further.
        if (!e->commitString().isEmpty() && !Allowed(Selection(), e->commitString())) {
            e->accept();
            return;
        }
        QTextEdit::inputMethodEvent(e);
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        if (view) {
            Event cocoa = KeyEventFromQt(*e);
            cocoa.window = view->GetWindow();
            view->KeyUp(cocoa);
        }
        QTextEdit::keyReleaseEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QTextEdit::focusInEvent(e);
        // Focus that returns because a popup closed is not a new focus, so the view hears nothing
        // of it.
        if (view && e->reason() != Qt::PopupFocusReason) {
            TextView* held = view;
            held->Retain();
            TextViewAccess::FocusGained(held);
            held->Release();
        }
    }
    void mousePressEvent(QMouseEvent* e) override { Press(e, 1); }
    // Qt sends a double click in place of the second press, so a double click reaches the view as
    // a press with count 1, a release, a press with count 2 and a release.
    void mouseDoubleClickEvent(QMouseEvent* e) override { Press(e, 2); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Qt finishes its own handling first, so the selection is settled by the time the view's
        // MouseUp runs.
        QTextEdit::mouseReleaseEvent(e);
        if (view && e->button() == Qt::LeftButton) {
            Event cocoa = MouseEventFromQt(viewport(), *e, kEventLeftMouseUp, view);
            cocoa.clickCount = clicks;
            CurrentEventScope current(cocoa);
            TextView* held = view;
            held->Retain();
            held->MouseUp(cocoa);
            held->Release();
        }
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // Accepting the event keeps Qt from offering it to the parent widget, which might open a
        // menu of its own.
        if (view && !view->WantsStandardContextMenu()) {
            e->accept();
            return;
        }
        if (view)
            TextViewAccess::Menus(view)++;
        QTextEdit::contextMenuEvent(e);
    }

private:
    // The count of the latest press, kept so that the matching release carries the same one.
    int clicks = 1;

    void Press(QMouseEvent* e, int count)
    {
        if (!view) {
            QTextEdit::mousePressEvent(e);
            return;
        }
        TextView* held = view;
        held->Retain();
        clicks = count;
        // The view sees the press before Qt moves the caret, so it can still read the old
        // selection. The reference held around both calls keeps the view alive if its handler lets
        // go of it.
        DeliverMousePress(viewport(), *e, held, count);
        if (count == 2)
            QTextEdit::mouseDoubleClickEvent(e);
        else
            QTextEdit::mousePressEvent(e);
        held->Release();
    }
};

EditWidget* EditOf(const View* view)
{
    // Gives null when the view's widget is missing or of another kind, which is why callers test
    // the result.
    return dynamic_cast<EditWidget*>(WidgetOf(view));
}

QColor QtColor(const CalibratedColor& color)
{
    return QColor::fromRgbF((float)color.red, (float)color.green, (float)color.blue, (float)color.alpha);
}

// Program writes are not the user's: no change report while it lives.
struct Quiet {
    // A counter, not a flag, lets scopes nest: an undo function that calls SetString opens a
    // second scope inside the first, and reports resume only when both have ended.
    explicit Quiet(EditWidget* widget) : edit(widget)
    {
        if (edit)
            edit->quiet++;
    }
    ~Quiet()
    {
        if (edit) {
            edit->quiet--;
            // Taking the current selection as the last known one keeps the program's caret moves
            // from being measured as part of the user's next move.
            edit->lastSelection = edit->Selection();
        }
    }
    EditWidget* edit;
};

// A step of the program's own on the document's undo stack: what it changed is taken back by the
// document itself, then the view's function runs.
class FunctionUndoItem : public QAbstractUndoItem {
public:
    FunctionUndoItem(EditWidget* widget, std::function<void()> function) : edit(widget), undoFunction(std::move(function))
    {
    }
    void undo() override
    {
        // The step can outlast both the widget and the view. The guarded pointer covers the first
        // and the cleared back pointer the second; in either case the function is not run.
        if (edit && edit->view && undoFunction) {
            Quiet quiet(edit);
            undoFunction();
        }
    }
    // Redo replays the document's own changes and does not call the function.
    void redo() override {}

private:
    QPointer<EditWidget> edit;
    std::function<void()> undoFunction;
};

CalibratedColor Calibrated(const QColor& color)
{
    return CalibratedColor{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

std::optional<CalibratedColor> BrushColorOf(const QTextCharFormat& format, int property)
{
    // No value means that the text has no colour of its own, which a caller can tell apart from
    // black.
    if (!format.hasProperty(property))
        return std::nullopt;
    QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return Calibrated(brush.color());
}

// A font's size in points: whole sizes are pixel sizes, others point sizes at 96 dpi.
double PointsOf(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

TextAttributes AttributesOf(const QTextCharFormat& format, const QTextDocument& document)
{
    TextAttributes attributes;
    // Whatever the run does not set itself comes from the document's default font. Any weight
    // above medium reads as bold, demi-bold included.
    QFont font = format.font().resolve(document.defaultFont());
    attributes.family = font.family().toStdString();
    attributes.size = PointsOf(font);
    attributes.bold = font.weight() > QFont::Medium;
    attributes.italic = font.italic();
    attributes.underline = format.underlineStyle() != QTextCharFormat::NoUnderline ? 1 : 0;
    attributes.strikethrough = format.fontStrikeOut() ? 1 : 0;
    attributes.color = BrushColorOf(format, QTextFormat::ForegroundBrush);
    attributes.background = BrushColorOf(format, QTextFormat::BackgroundBrush);
    return attributes;
}

// Only the attributes named in the mask are touched; the rest of the format stays as it was.
void Apply(QTextCharFormat& format, const TextAttributes& values, unsigned which)
{
    if (which & kTextAttributeFamily)
        format.setFontFamilies({QString::fromStdString(values.family)});
    if (which & kTextAttributeSize) {
        // Both size properties go first, so that an old one cannot stay beside the new. Size 13 is
        // then stored as 13 pixels, while 13.5 becomes 10.125 points, because pixel sizes are
        // whole numbers; PointsOf turns that back into 13.5. A size of 0 or less leaves the
        // document's default.
        format.clearProperty(QTextFormat::FontPixelSize);
        format.clearProperty(QTextFormat::FontPointSize);
        if (values.size > 0 && values.size == std::floor(values.size))
            format.setProperty(QTextFormat::FontPixelSize, (int)values.size);
        else if (values.size > 0)
            format.setFontPointSize(values.size * 72.0 / 96.0);
    }
    if (which & kTextAttributeBold)
        format.setFontWeight(values.bold ? QFont::Bold : QFont::Normal);
    if (which & kTextAttributeItalic)
        format.setFontItalic(values.italic);
    if (which & kTextAttributeUnderline) {
        if (values.underline > 0)
            format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        else
            format.clearProperty(QTextFormat::TextUnderlineStyle);
    }
    if (which & kTextAttributeStrikethrough) {
        if (values.strikethrough > 0)
            format.setFontStrikeOut(true);
        else
            format.clearProperty(QTextFormat::FontStrikeOut);
    }
    if (which & kTextAttributeColor) {
        if (values.color) {
            format.setForeground(QtColor(*values.color));
            // The underline follows the text colour, and both are cleared together.
            format.setUnderlineColor(QtColor(*values.color));
        } else {
            format.clearForeground();
            format.clearProperty(QTextFormat::TextUnderlineColor);
        }
    }
    if (which & kTextAttributeBackground) {
        if (values.background)
            format.setBackground(QtColor(*values.background));
        else
            format.clearBackground();
    }
}

struct FormatRun {
    size_t start = 0;
    size_t length = 0;
    QTextCharFormat format;
};

// The document's characters in runs of one format; a paragraph's break goes with the text before
// it.
std::vector<FormatRun> RunsOf(const QTextDocument& document)
{
    std::vector<FormatRun> runs;
    auto add = [&runs](size_t start, size_t length, const QTextCharFormat& format) {
        if (length == 0)
            return;
        // Neighbouring pieces with the same format are joined, so a run can span several fragments
        // and paragraphs.
        if (!runs.empty() && runs.back().format == format && runs.back().start + runs.back().length == start) {
            runs.back().length += length;
            return;
        }
        runs.push_back(FormatRun{start, length, format});
    };
    // The final separator belongs to no run. For "ab", a break and "cd", the count is 6 and the
    // end 5: the break at 2 joins the run before it, while the separator at 5 is left out.
    size_t end = (size_t)std::max(0, document.characterCount() - 1);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCharFormat last = block.charFormat();
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextFragment fragment = it.fragment();
            add((size_t)fragment.position(), (size_t)fragment.length(), fragment.charFormat());
            last = fragment.charFormat();
        }
        size_t separator = (size_t)(block.position() + block.length() - 1);
        // An empty paragraph's break takes the format of the run before it, or the paragraph's own
        // character format when the text starts with it.
        if (separator < end)
            add(separator, 1, runs.empty() ? last : runs.back().format);
    }
    return runs;
}

ParagraphAlignment AlignmentOf(Qt::Alignment alignment)
{
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignJustify)
        return ParagraphAlignment::Justified;
    if (alignment & Qt::AlignHCenter)
        return ParagraphAlignment::Centre;
    if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
        return ParagraphAlignment::Right;
    if (alignment & Qt::AlignLeft)
        return ParagraphAlignment::Left;
    return ParagraphAlignment::Natural;
}

} // namespace

// The editor is made before the View base is built, so its constructor may store the pointer but
// must not call into the view.
TextView::TextView(const Rect& frameRect) : View(frameRect, new NativeWidget(new EditWidget(this)))
{
    textColor = SystemTextColor();
}

TextView::~TextView()
{
    // The widget is still there after this body has run. Cutting the back pointer and the signals
    // keeps late events from reaching a view that is being destroyed.
    if (EditWidget* edit = EditOf(this)) {
        edit->view = nullptr;
        QObject::disconnect(edit, nullptr, edit, nullptr);
    }
}

std::string TextView::String() const
{
    EditWidget* edit = EditOf(this);
    return edit ? edit->toPlainText().toStdString() : std::string();
}

void TextView::SetString(const std::string& text)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    Quiet quiet(edit);
    // Qt also clears the undo history when the plain text is set.
    edit->setPlainText(QString::fromStdString(text));
}

size_t TextView::Length() const
{
    EditWidget* edit = EditOf(this);
    return edit ? (size_t)edit->toPlainText().size() : 0;
}

void TextView::ReplaceCharacters(const TextRange& range, const std::string& text)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    Quiet quiet(edit);
    // A cursor of its own does the work: a range of length 0 inserts, and an empty text deletes.
    // The range must lie inside the text, as it is not clamped here. Replacing 3 characters at 2
    // with "xy" leaves the caret at 4.
    QTextCursor cursor(edit->document());
    cursor.setPosition((int)range.location);
    cursor.setPosition((int)range.End(), QTextCursor::KeepAnchor);
    cursor.insertText(QString::fromStdString(text));
    // The caret after what was written.
    QTextCursor caret = edit->textCursor();
    caret.setPosition(cursor.position());
    edit->setTextCursor(caret);
}

bool TextView::SetRTFData(const std::string& rtf, std::string* reason)
{
    EditWidget* edit = EditOf(this);
    if (!edit) {
        if (reason)
            *reason = "the view has no text";
        return false;
    }
    Quiet quiet(edit);
    // Read into the view's own document, which keeps its default font and alignment; a document
    // that cannot be read leaves it untouched.
    QString why;
    if (!ReadRTF(QByteArray::fromStdString(rtf), *edit->document(), &why)) {
        if (reason)
            *reason = why.toStdString();
        return false;
    }
    return true;
}

bool TextView::RTFData(std::string& rtf) const
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return false;
    rtf = WriteRTF(*edit->document()).toStdString();
    return true;
}

TextRange TextView::SelectedRange() const
{
    EditWidget* edit = EditOf(this);
    return edit ? edit->Selection() : TextRange{};
}

void TextView::SetSelectedRange(const TextRange& range)
{
    if (EditWidget* edit = EditOf(this)) {
        // A selection set by the program is neither offered to the view for change nor reported.
        // SelectionMoved returns early, so the last selection is updated by hand.
        edit->adjusting = true;
        edit->Select(range);
        edit->adjusting = false;
        edit->lastSelection = edit->Selection();
    }
}

std::u16string TextView::Characters() const
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return std::u16string();
    QString text = edit->toPlainText();
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), (size_t)text.size());
}

TextAttributes TextView::AttributesAtIndex(size_t index, const TextRange& limit, size_t* runEnd) const
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return TextAttributes();
    const QTextDocument& document = *edit->document();
    for (const FormatRun& run : RunsOf(document))
        if (index >= run.start && index < run.start + run.length) {
            // The end is capped at the limit so that a caller can step from run to run: a run from
            // 0 to 8 with a limit ending at 6 answers 6.
            if (runEnd)
                *runEnd = std::min(run.start + run.length, limit.End());
            return AttributesOf(run.format, document);
        }
    // An index in no run, as at the end of the text, gets the document's defaults, and the limit's
    // end lets a stepping caller stop.
    if (runEnd)
        *runEnd = limit.End();
    return AttributesOf(QTextCharFormat(), document);
}

void TextView::SetAttributes(const TextRange& range, const TextAttributes& values, unsigned which)
{
    EditWidget* edit = EditOf(this);
    if (!edit || range.length == 0)
        return;
    Quiet quiet(edit);
    QTextDocument* document = edit->document();
    QTextCursor cursor(document);
    // The edit block makes the changes to all runs a single undo step.
    cursor.beginEditBlock();
    for (const FormatRun& run : RunsOf(*document)) {
        // Each run is changed only where it overlaps the range, starting from its own format so
        // that attributes outside the mask survive. Runs 0 to 4 and 4 to 10 with a range from 2 to
        // 7 give the pieces 2 to 4 and 4 to 7.
        size_t start = std::max(run.start, range.location);
        size_t end = std::min(run.start + run.length, range.End());
        if (start >= end)
            continue;
        QTextCharFormat format = run.format;
        Apply(format, values, which);
        cursor.setPosition((int)start);
        cursor.setPosition((int)end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
    cursor.endEditBlock();
}

TextAttributes TextView::TypingAttributes() const
{
    EditWidget* edit = EditOf(this);
    return edit ? AttributesOf(edit->textCursor().charFormat(), *edit->document()) : TextAttributes();
}

void TextView::SetTypingAttributes(const TextAttributes& values, unsigned which)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    QTextCursor cursor = edit->textCursor();
    // The selected characters keep theirs: only what is typed next changes.
    if (cursor.hasSelection())
        return;
    QTextCharFormat format = cursor.charFormat();
    Apply(format, values, which);
    cursor.setCharFormat(format);
    Quiet quiet(edit);
    // The cursor is a copy, so the new typing format takes effect only once it is handed back to
    // the editor.
    edit->setTextCursor(cursor);
}

TextRange TextView::ParagraphRange(const TextRange& range) const
{
    EditWidget* edit = EditOf(this);
    size_t length = Length();
    if (!edit || length == 0)
        return TextRange{};
    QTextDocument* document = edit->document();
    QTextBlock first = document->findBlock((int)std::min(range.location, length));
    // The last character decides, not the end, so a range that ends just after a break does not
    // pull in the next paragraph. In "ab", break, "cd", the range 0 to 3 gives 0 to 3, and a caret
    // at 4 gives 3 to 5.
    size_t lastAt = range.length > 0 ? range.End() - 1 : range.location;
    QTextBlock last = document->findBlock((int)std::min(lastAt, length));
    size_t start = (size_t)first.position();
    // The last block's length includes the final separator, which the text's length does not,
    // hence the cap. The empty paragraph after a closing break gives length 0.
    size_t end = std::min((size_t)(last.position() + last.length()), length);
    return TextRange{start, end > start ? end - start : 0};
}

ParagraphStyle TextView::ParagraphStyleAtIndex(size_t index) const
{
    EditWidget* edit = EditOf(this);
    ParagraphStyle style;
    if (!edit)
        return style;
    QTextDocument* document = edit->document();
    QTextBlockFormat format = document->findBlock((int)index).blockFormat();
    style.firstLineHeadIndent = format.textIndent();
    style.spaceBefore = format.topMargin();
    style.spaceAfter = format.bottomMargin();
    // A paragraph without an alignment of its own shows the document's default, the one that
    // SetAlignment changes.
    style.alignment = AlignmentOf(format.hasProperty(QTextFormat::BlockAlignment)
                                      ? format.alignment()
                                      : document->defaultTextOption().alignment());
    return style;
}

void TextView::SetParagraphStyle(const TextRange& range, const ParagraphStyle& style)
{
    EditWidget* edit = EditOf(this);
    TextRange paragraphs = ParagraphRange(range);
    if (!edit || paragraphs.length == 0)
        return;
    Quiet quiet(edit);
    QTextDocument* document = edit->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->findBlock((int)paragraphs.location);
         block.isValid() && (size_t)block.position() < paragraphs.End(); block = block.next()) {
        // Starting from the block's present format keeps the properties that the style does not
        // cover.
        QTextBlockFormat format = block.blockFormat();
        format.setTextIndent(style.firstLineHeadIndent);
        format.setTopMargin(style.spaceBefore);
        format.setBottomMargin(style.spaceAfter);
        switch (style.alignment) {
        // Natural removes the property, so the paragraph follows the document's default again.
        case ParagraphAlignment::Natural: format.clearProperty(QTextFormat::BlockAlignment); break;
        case ParagraphAlignment::Left: format.setAlignment(Qt::AlignLeft); break;
        case ParagraphAlignment::Centre: format.setAlignment(Qt::AlignHCenter); break;
        case ParagraphAlignment::Right: format.setAlignment(Qt::AlignRight); break;
        case ParagraphAlignment::Justified: format.setAlignment(Qt::AlignJustify); break;
        }
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

void TextView::BeginUndoGroup(std::function<void()> undo)
{
    EditWidget* edit = EditOf(this);
    // Only one group is open at a time. A second begin is ignored along with its function, and the
    // first end closes the group.
    if (!edit || edit->undoGroup)
        return;
    // The cursor is kept because the block opened through it must be closed later. Until then,
    // changes made through other cursors of this document join the same step.
    edit->undoGroup = std::make_unique<QTextCursor>(edit->document());
    edit->undoGroup->beginEditBlock();
    // First in the step, so that it runs once the document has taken the step's changes back.
    edit->document()->appendUndoItem(new FunctionUndoItem(edit, std::move(undo)));
}

void TextView::EndUndoGroup()
{
    EditWidget* edit = EditOf(this);
    if (!edit || !edit->undoGroup)
        return;
    // Qt holds back its change signals until the outermost edit block closes, after the Quiet
    // scopes of the single writes have ended, so this call needs a scope of its own.
    Quiet quiet(edit);
    edit->undoGroup->endEditBlock();
    edit->undoGroup.reset();
}

size_t TextView::NumberOfLaidOutLines() const
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return 0;
    QTextDocument* document = edit->document();
    size_t lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Asking for the block's rectangle lays the document out up to it.
        (void)document->documentLayout()->blockBoundingRect(block);
        // Wrapped lines are counted, so the answer depends on the editor's width when wrapping is
        // on.
        if (block.layout())
            lines += (size_t)std::max(0, block.layout()->lineCount());
    }
    return lines;
}

void TextView::SetHorizontalTextMargins(double left, double right)
{
    if (EditWidget* edit = EditOf(this))
        edit->SetTextMargins(left, right);
}

double TextView::LeftTextMargin() const
{
    EditWidget* edit = EditOf(this);
    return edit ? edit->leftMargin : 0;
}

double TextView::RightTextMargin() const
{
    EditWidget* edit = EditOf(this);
    return edit ? edit->rightMargin : 0;
}

void TextView::SetEditable(bool value)
{
    editable = value;
    // A read-only editor also stops asking the view about keys, see keyPressEvent.
    if (EditWidget* edit = EditOf(this))
        edit->setReadOnly(!value);
}

void TextView::SetRichText(bool value)
{
    richText = value;
    if (EditWidget* edit = EditOf(this))
        edit->setAcceptRichText(value);
}

void TextView::SetAlignment(FieldAlignment alignment)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    Qt::Alignment qt = alignment == FieldAlignment::Centre ? Qt::AlignHCenter
                       : alignment == FieldAlignment::Right ? Qt::AlignRight
                                                            : Qt::AlignLeft;
    // This changes the default for the whole document; paragraphs with an alignment of their own
    // keep it.
    QTextOption option = edit->document()->defaultTextOption();
    option.setAlignment(qt);
    edit->document()->setDefaultTextOption(option);
}

void TextView::SetWrapsLines(bool wraps)
{
    if (EditWidget* edit = EditOf(this))
        edit->setLineWrapMode(wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

bool TextView::WrapsLines() const
{
    EditWidget* edit = EditOf(this);
    return edit && edit->lineWrapMode() != QTextEdit::NoWrap;
}

bool TextView::HasHorizontalScroller() const
{
    EditWidget* edit = EditOf(this);
    // Tells whether a scroll bar may appear, not whether one is visible now.
    return edit && edit->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

bool TextView::HasVerticalScroller() const
{
    EditWidget* edit = EditOf(this);
    return edit && edit->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TextView::SetScrollers(bool horizontal, bool vertical)
{
    if (EditWidget* edit = EditOf(this)) {
        edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

void TextView::SetTextColor(const CalibratedColor& color)
{
    // Kept beside the palette because SetSelectedTextColors falls back on it.
    textColor = color;
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    QPalette palette = edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, QtColor(color));
    edit->setPalette(palette);
}

void TextView::SetSelectedTextColors(const CalibratedColor& background, const CalibratedColor* foreground)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    QPalette palette = edit->palette();
    // Without a foreground, the selected text takes the text colour of this moment; a later
    // SetTextColor does not carry over to it.
    const CalibratedColor& characters = foreground ? *foreground : textColor;
    // The same look whether or not the window is the active one: the caller chooses it by focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QtColor(background));
        palette.setColor(group, QPalette::HighlightedText, QtColor(characters));
    }
    edit->setPalette(palette);
}

void TextView::SetPlaceholder(const std::string& text)
{
    if (EditWidget* edit = EditOf(this))
        edit->setPlaceholderText(QString::fromStdString(text));
}

void TextView::SetPlaceholderColor(const CalibratedColor& color)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return;
    QPalette palette = edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, QtColor(color));
    edit->setPalette(palette);
}

bool TextView::ResignFirstResponder()
{
    // The view is told before it agrees, and it does not refuse.
    WillResignFirstResponder();
    return true;
}

bool TextView::RespondsToEditAction(EditAction action) const
{
    (void)action;
    return true;
}

bool TextView::PerformEditAction(EditAction action)
{
    EditWidget* edit = EditOf(this);
    if (!edit)
        return false;
    switch (action) {
    case kEditCut:
        // Cut asks the view here, because the editor's cut function does not pass through
        // keyPressEvent. Paste needs no question at this point, as it reaches insertFromMimeData.
        if (edit->textCursor().hasSelection() && edit->isReadOnly() == false &&
            ShouldChangeText(SelectedRange(), std::string()))
            edit->cut();
        break;
    case kEditCopy: edit->copy(); break;
    case kEditPaste: edit->paste(); break;
    case kEditSelectAll: edit->selectAll(); break;
    case kEditUndo: edit->undo(); break;
    case kEditRedo: edit->redo(); break;
    }
    // True means that there was an editor to take the action, even if a cut was refused or nothing
    // changed.
    return true;
}

} // namespace appkit
