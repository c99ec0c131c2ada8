/*
 * Asks the user for one file or folder and blocks until there is an answer. A script that was set
 * answers in place of Qt's dialog; otherwise the panel's options are carried over to a QFileDialog
 * and the chosen path is written back.
 */
#include "platform/appkit/openpanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "scriptslot_p.h"
#include "window_p.h"

namespace appkit {

namespace {

ScriptSlot<OpenPanelScript> gScript;

} // namespace

void SetOpenPanelScript(OpenPanelScript script)
{
    gScript.Set(std::move(script));
}

long RunModal(OpenPanel& panel)
{
    if (OpenPanelScript script = gScript.Get())
        return script(panel);

    // Widgets need the widget application object; a display-less run has none.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return kModalResponseCancel;

    QWidget* parent = panel.attachedTo ? WindowWidgetOf(*panel.attachedTo) : nullptr;
    QFileDialog dialog(parent, QString::fromUtf8(panel.title.c_str()), QString::fromUtf8(panel.directory.c_str()));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Folders can be picked only when files are not allowed too; a panel that allows both gets the
    // existing-file mode.
    if (panel.canChooseDirectories && !panel.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Qt's read-only mode is what takes the new-folder button away.
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (!panel.prompt.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8(panel.prompt.c_str()));
    if (dialog.exec() != QDialog::Accepted)
        return kModalResponseCancel;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return kModalResponseCancel;
    // Written only on acceptance, so a cancelled dialog leaves the panel's earlier path in place.
    panel.path = chosen.first().toUtf8().toStdString();
    return kModalResponseOK;
}

} // namespace appkit
