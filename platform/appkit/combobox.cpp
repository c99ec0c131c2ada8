/*
 * Implements an editable combo box whose rows come from a data source and whose selection is kept
 * by the box itself. ReloadData asks the source for its row count and resets the model. When the
 * user picks a row, closing the list raises a flag for a moment, and only a row activated in that
 * time is passed to the box, which writes the text, moves the selection and then notifies. Changes
 * of the current row made from code are wrapped in KeepText so that typed text survives them.
 */
#include "platform/appkit/combobox.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QMouseEvent>

#include "nativewidget_p.h"
#include "textfield_p.h"

namespace appkit {

struct ComboBoxAccess {
    static ComboBoxDataSource* Source(const ComboBox* box) { return box->dataSource; }
    static int Selected(const ComboBox* box) { return box->selected; }
};

namespace {

// The rows as the data source gave them at the last reload.
class SourceModel : public QAbstractListModel {
public:
    SourceModel(ComboBox* owner, QObject* parent) : QAbstractListModel(parent), box(owner) {}
    ComboBox* box;
    // Only the count is kept from a reload. Texts are asked from the source each time they are
    // needed, so it must be able to answer for any row below this count until the next reload.
    int rows = 0;

    void Reload()
    {
        beginResetModel();
        ComboBoxDataSource* source = box ? ComboBoxAccess::Source(box) : nullptr;
        // A negative count is taken as zero, as is a missing source.
        rows = source ? std::max(0, source->NumberOfItemsInComboBox()) : 0;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The edit role is answered too: the combo box and the completer read their texts through
        // it.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return QVariant();
        ComboBoxDataSource* source = box ? ComboBoxAccess::Source(box) : nullptr;
        return source ? QString::fromStdString(source->ObjectValueForItemAtIndex(index.row())) : QString();
    }
};

class ComboWidget : public QComboBox {
public:
    ComboWidget(ComboBox* owner, QLineEdit* editor) : box(owner)
    {
        model = new SourceModel(owner, this);
        setModel(model);
        setInsertPolicy(QComboBox::NoInsert);
        setLineEdit(editor);
        // The box's selection is its own: the toolkit neither adds typed texts to the list nor
        // chooses a row when editing ends on a text the list holds.
        QObject::disconnect(editor, SIGNAL(returnPressed()), this, nullptr);
        QObject::disconnect(editor, SIGNAL(editingFinished()), this, nullptr);
        editor->setCompleter(nullptr);
        connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) {
            // The toolkit also reports rows activated with the keys or the wheel while the list is
            // closed; without the flag those would change the box's selection.
            if (box && picking) {
                ComboBox* held = box;
                held->Retain();
                held->ListSelectionDidChange(row);
                held->Release();
            }
        });
    }
    ComboBox* box;
    SourceModel* model;
    // Between the list closing on a pick and the pick's report.
    bool picking = false;

    void showPopup() override
    {
        if (box) {
            ComboBox* held = box;
            held->Retain();
            // Runs before the list opens, so a handler can still reload the rows that are about to
            // show.
            held->WillPopUp();
            held->Release();
        }
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        // A pick is reported right after the list closes, within the same event.
        picking = true;
        // Queued, so the flag falls once the current event is done, also when the list closed
        // without a pick.
        QMetaObject::invokeMethod(this, [this] { picking = false; }, Qt::QueuedConnection);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (box) {
            ComboBox* held = box;
            held->Retain();
            // The view sees the press first; the toolkit's own handling follows in any case.
            DeliverMousePress(this, *e, held, 1);
            held->Release();
        }
        QComboBox::mousePressEvent(e);
    }
};

ComboWidget* ComboOf(const View* view)
{
    return dynamic_cast<ComboWidget*>(WidgetOf(view));
}

NativeWidget* MakeComboWidget(ComboBox* box)
{
    return new NativeWidget(new ComboWidget(box, NewFieldEditor(box)));
}

// The text, caret and selection of the editor stay as they are while the toolkit's own
// current row is moved or the rows are reset (either would write the row's text).
class KeepText {
public:
    explicit KeepText(ComboWidget* combo) : edit(combo ? combo->lineEdit() : nullptr)
    {
        if (!edit)
            return;
        text = edit->text();
        cursor = edit->cursorPosition();
        selectionStart = edit->selectionStart();
        selectionLength = edit->selectedText().size();
    }
    ~KeepText()
    {
        if (!edit)
            return;
        // Written only if it changed, since setText sends change signals and clears the undo
        // history.
        if (edit->text() != text)
            edit->setText(text);
        // The caret goes first: moving it drops any selection, which is then set again.
        edit->setCursorPosition(cursor);
        if (selectionStart >= 0 && selectionLength > 0)
            edit->setSelection(selectionStart, selectionLength);
    }
    KeepText(const KeepText&) = delete;
    KeepText& operator=(const KeepText&) = delete;

private:
    QLineEdit* edit;
    QString text;
    int cursor = 0;
    int selectionStart = -1;
    int selectionLength = 0;
};

} // namespace

ComboBox::ComboBox(const Rect& frameRect) : TextField(frameRect, MakeComboWidget(this)) {}

ComboBox::~ComboBox()
{
    if (ComboWidget* combo = ComboOf(this)) {
        // Widget and model each hold a pointer to the box, and both are cleared so that later
        // events and row requests find none. The combo's connections to itself go too, among them
        // the one that reports picks.
        combo->box = nullptr;
        combo->model->box = nullptr;
        QObject::disconnect(combo, nullptr, combo, nullptr);
    }
}

void ComboBox::SetDataSource(ComboBoxDataSource* source)
{
    // Only stores the pointer; the row count changes with the next ReloadData.
    dataSource = source;
}

void ComboBox::ReloadData()
{
    ComboWidget* combo = ComboOf(this);
    if (!combo)
        return;
    KeepText keep(combo);
    combo->model->Reload();
    // A selection beyond the new end is cleared: row 4 of a list that now has 3 rows becomes -1.
    // One still in range stays, even if the row's text is now different.
    if (selected >= combo->model->rows)
        selected = -1;
    // The model reset made the toolkit drop its current row, so it is set again from the box's own
    // selection.
    combo->setCurrentIndex(selected);
}

int ComboBox::NumberOfItems() const
{
    ComboWidget* combo = ComboOf(this);
    return combo ? combo->model->rows : 0;
}

void ComboBox::SelectItemAtIndex(int row)
{
    ComboWidget* combo = ComboOf(this);
    // A row out of range, or a box without its widget, selects nothing, stored as -1.
    selected = combo && row >= 0 && row < combo->model->rows ? row : -1;
    if (combo) {
        KeepText keep(combo);
        combo->setCurrentIndex(selected);
    }
}

void ComboBox::SetCompletes(bool on)
{
    completes = on;
    ComboWidget* combo = ComboOf(this);
    QLineEdit* edit = combo ? combo->lineEdit() : nullptr;
    if (!edit)
        return;
    if (!on) {
        edit->setCompleter(nullptr);
        return;
    }
    // It shares the list's model, so its suggestions follow each reload, and it belongs to the
    // editor as its parent.
    auto* completer = new QCompleter(combo->model, edit);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    edit->setCompleter(completer);
}

void ComboBox::PopUp()
{
    if (ComboWidget* combo = ComboOf(this))
        combo->showPopup();
}

void ComboBox::ClosePopUp()
{
    if (ComboWidget* combo = ComboOf(this)) {
        combo->hidePopup();
        // Closing from code is not a pick, so the flag raised by hidePopup is taken down at once
        // instead of after the event.
        combo->picking = false;
    }
}

bool ComboBox::IsPopUpOpen() const
{
    ComboWidget* combo = ComboOf(this);
    return combo && combo->view() && combo->view()->isVisible();
}

void ComboBox::ListSelectionDidChange(int row)
{
    // The text is written before the row is selected, because SelectItemAtIndex keeps whatever
    // text the editor then holds. The notification comes last and finds both in place.
    std::string text = dataSource ? dataSource->ObjectValueForItemAtIndex(row) : std::string();
    SetStringValue(text);
    SelectItemAtIndex(row);
    SelectionDidChange();
}

} // namespace appkit
