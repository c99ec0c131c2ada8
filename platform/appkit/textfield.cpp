#include "platform/appkit/textfield.h"

#include <QLineEdit>

#include "nativewidget_p.h"

namespace appkit {

struct TextFieldAccess {
    static void Edited(TextField* field) { field->UserEdited(); }
    static void Finished(TextField* field) { field->EndEditing(); }
};

namespace {

NativeWidget* MakeLineEdit(TextField* field)
{
    auto* edit = new QLineEdit();
    QObject::connect(edit, &QLineEdit::textEdited, edit, [field] { TextFieldAccess::Edited(field); });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [field] { TextFieldAccess::Finished(field); });
    return new NativeWidget(edit);
}

QLineEdit* LineEditOf(const View* view)
{
    return static_cast<QLineEdit*>(WidgetOf(view));
}

} // namespace

TextField::TextField(const Rect& frameRect) : View(frameRect, MakeLineEdit(this))
{
}

void TextField::SetStringValue(const std::string& text)
{
    value = text;
    if (QLineEdit* edit = LineEditOf(this))
        edit->setText(QString::fromStdString(text));
}

bool TextField::RespondsToEditAction(EditAction action) const
{
    (void)action;
    return true;
}

bool TextField::PerformEditAction(EditAction action)
{
    QLineEdit* edit = LineEditOf(this);
    if (!edit)
        return false;
    switch (action) {
    case kEditCut: edit->cut(); break;
    case kEditCopy: edit->copy(); break;
    case kEditPaste: edit->paste(); break;
    case kEditSelectAll: edit->selectAll(); break;
    case kEditUndo: edit->undo(); break;
    case kEditRedo: edit->redo(); break;
    }
    return true;
}

bool TextField::ResignFirstResponder()
{
    EndEditing();
    return true;
}

void TextField::UserEdited()
{
    editing = true;
}

void TextField::EndEditing()
{
    if (!editing)
        return;
    editing = false;
    if (QLineEdit* edit = LineEditOf(this))
        value = edit->text().toStdString();
    ControlTextDidEndEditing();
}

} // namespace appkit
