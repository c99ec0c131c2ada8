#include "platform/appkit/savepanel.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>

#include "scriptslot_p.h"
#include "window_p.h"

namespace appkit {

namespace {

ScriptSlot<SavePanelScript> gScript;

// The panel running now, its dialog when shown, and its number.
SavePanel* gRunningPanel = nullptr;
QPointer<QFileDialog> gRunning;
long gRunningNumber = 0;
long gLastNumber = 0;

// Marks a run as the one running for its duration (runs nest).
class RunningScope {
public:
    RunningScope(SavePanel& panel, QFileDialog* dialog)
        : outerPanel(gRunningPanel), outerDialog(gRunning), outerNumber(gRunningNumber)
    {
        gRunningPanel = &panel;
        gRunning = dialog;
        gRunningNumber = ++gLastNumber;
    }
    ~RunningScope()
    {
        gRunningPanel = outerPanel;
        gRunning = outerDialog;
        gRunningNumber = outerNumber;
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    SavePanel* outerPanel;
    QPointer<QFileDialog> outerDialog;
    long outerNumber;
};

QString Q(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

// A name filter that shows the group's name alone: Qt reads the patterns from the last brackets
// and hides them.
QString NameFilter(const std::string& name, const std::vector<std::string>& types)
{
    QStringList patterns;
    for (const std::string& type : types)
        patterns << "*." + Q(type);
    if (patterns.isEmpty())
        patterns << "*";
    return Q(name) + " (" + patterns.join(' ') + ")";
}

class SaveDialog : public QFileDialog {
public:
    SaveDialog(QWidget* parent, SavePanel& p) : QFileDialog(parent, Q(p.title), Q(p.directory)), panel(p) {}

    void accept() override
    {
        QStringList chosen = selectedFiles();
        if (panel.validate && !chosen.isEmpty() && !panel.validate(chosen.first().toUtf8().toStdString()))
            return;
        QFileDialog::accept();
    }

private:
    SavePanel& panel;
};

} // namespace

void SetSavePanelScript(SavePanelScript script)
{
    gScript.Set(std::move(script));
}

long RunningSavePanel()
{
    return gRunningPanel ? gRunningNumber : 0;
}

void StopRunningSavePanel(long code)
{
    if (!gRunningPanel)
        return;
    gRunningPanel->stopCode = code;
    if (!gRunning)
        return;
    // The dialog's own accept would ask the caller's validation again.
    QDialog* dialog = gRunning;
    if (code == kModalResponseOK)
        dialog->QDialog::accept();
    else
        dialog->reject();
}

long RunModal(SavePanel& panel)
{
    panel.stopCode = 0;
    if (SavePanelScript script = gScript.Get()) {
        RunningScope running(panel, nullptr);
        return script(panel);
    }

    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return kModalResponseCancel;

    QWidget* parent = panel.attachedTo ? WindowWidgetOf(*panel.attachedTo) : nullptr;
    SaveDialog dialog(parent, panel);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The questions about an existing file and a missing extension are the caller's.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!panel.groupNames.empty()) {
        QStringList filters;
        for (const std::string& name : panel.groupNames)
            filters << NameFilter(name, {});
        // The pop-up's entries carry the types the caller allows for them once chosen.
        dialog.setNameFilters(filters);
        int selected = panel.selectedGroup;
        if (selected >= 0 && selected < filters.size()) {
            dialog.selectNameFilter(filters[selected]);
            filters[selected] = NameFilter(panel.groupNames[(size_t)selected], panel.allowedFileTypes);
            dialog.setNameFilters(filters);
            dialog.selectNameFilter(filters[selected]);
        }
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &panel](const QString& filter) {
            QStringList shown = dialog.nameFilters();
            // Qt's own dialog names the entry by its shown text (the types hidden): its pop-up's
            // entry is the one chosen.
            int index = (int)shown.indexOf(filter);
            if (index < 0)
                if (QComboBox* box = dialog.findChild<QComboBox*>("fileTypeCombo"))
                    index = box->currentIndex();
            if (index < 0 || !panel.groupSelected)
                return;
            panel.selectedGroup = index;
            panel.groupSelected(index);
            // The group's types, as the caller allowed them, filter the list.
            shown[index] = NameFilter(panel.groupNames[(size_t)index], panel.allowedFileTypes);
            QSignalBlocker quiet(&dialog);
            dialog.setNameFilters(shown);
            dialog.selectNameFilter(shown[index]);
        });
        if (panel.popUpWidth > 0)
            for (QComboBox* box : dialog.findChildren<QComboBox*>("fileTypeCombo"))
                box->setMinimumWidth((int)(panel.popUpWidth + 0.5));
    } else if (!panel.allowedFileTypes.empty()) {
        dialog.setNameFilter(NameFilter("", panel.allowedFileTypes).trimmed());
    }
    if (!panel.groupLabel.empty())
        dialog.setLabelText(QFileDialog::FileType, Q(panel.groupLabel));
    dialog.selectFile(Q(panel.nameFieldStringValue));

    int result;
    {
        RunningScope running(panel, &dialog);
        result = dialog.exec();
    }
    if (result != QDialog::Accepted)
        return kModalResponseCancel;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return kModalResponseCancel;
    panel.path = chosen.first().toUtf8().toStdString();
    return kModalResponseOK;
}

} // namespace appkit
