#include "platform/appkit/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <mutex>

namespace appkit {

namespace {

std::mutex gScriptMutex;
AlertScript gScript;

QMessageBox::Icon IconOfStyle(int style)
{
    switch (style) {
    case kAlertStyleWarning:
        return QMessageBox::Warning;
    case kAlertStyleCritical:
        return QMessageBox::Critical;
    default:
        return QMessageBox::Information;
    }
}

} // namespace

void SetAlertScript(AlertScript script)
{
    std::lock_guard<std::mutex> hold(gScriptMutex);
    gScript = std::move(script);
}

long RunModal(Alert& alert)
{
    AlertScript script;
    {
        std::lock_guard<std::mutex> hold(gScriptMutex);
        script = gScript;
    }
    if (script)
        return script(alert);

    // Widgets need the widget application object; a display-less run has none.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return kAlertResponseAbort;

    QWidget* parent = static_cast<QWidget*>(alert.parentView);
    QMessageBox box(parent);
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.setIcon(IconOfStyle(alert.style));
    box.setText(QString::fromUtf8(alert.messageText.c_str()));
    box.setInformativeText(QString::fromUtf8(alert.informativeText.c_str()));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < alert.buttons.size() && i < 3; i++)
        buttons.push_back(box.addButton(QString::fromUtf8(alert.buttons[i].c_str()), QMessageBox::ActionRole));
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton*>(buttons[0]));
    QCheckBox* check = nullptr;
    if (alert.showsCheckBox) {
        check = new QCheckBox(QString::fromUtf8(alert.checkBoxTitle.c_str()));
        check->setChecked(alert.checkBoxState);
        box.setCheckBox(check);
    }
    box.exec();
    if (check)
        alert.checkBoxState = check->isChecked();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); i++)
        if (clicked == buttons[i])
            return kAlertFirstButtonReturn + (long)i;
    // Escape or the window closed.
    return kAlertResponseStop;
}

} // namespace appkit
