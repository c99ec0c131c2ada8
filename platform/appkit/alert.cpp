#include "platform/appkit/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "applicationstyle_p.h"
#include "quit_p.h"
#include "scriptslot_p.h"
#include "window_p.h"

namespace appkit {

namespace {

ScriptSlot<AlertScript> gScript;

// The alerts being shown, the innermost last, and those ended by the system's quit.
std::vector<QMessageBox*> gShownAlerts;
std::vector<QMessageBox*> gAbortedAlerts;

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

// The alert's button row in the platform's order: from the right, accept (first), reject
// (second), destructive (third), whatever the desktop's own convention is.
class AlertButtonStyle : public QProxyStyle {
public:
    AlertButtonStyle() : QProxyStyle(QApplication::style()->name()) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_DialogButtonLayout)
            return QDialogButtonBox::MacLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

const QMessageBox::ButtonRole kRoles[3] = {QMessageBox::AcceptRole, QMessageBox::RejectRole,
                                           QMessageBox::DestructiveRole};

} // namespace

void SetAlertScript(AlertScript script)
{
    gScript.Set(std::move(script));
}

long RunModal(Alert& alert)
{
    if (AlertScript script = gScript.Get())
        return script(alert);

    // Widgets need the widget application object; a display-less run has none. Nothing waits
    // for a person once the system asked to quit.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QuitRequested())
        return kAlertResponseAbort;

    QWidget* parent = alert.attachedTo ? WindowWidgetOf(*alert.attachedTo) : nullptr;
    QMessageBox box(parent);
    // An alert speaks for the application: its window carries the program's name.
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setWindowModality(Qt::ApplicationModal);
    // An alert stands at the modal-panel level, above every window kept on top (the browser, the
    // player, a modal sheet): one under them would leave the window in front looking frozen.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setIcon(IconOfStyle(alert.style));
    box.setText(QString::fromUtf8(alert.messageText.c_str()));
    box.setInformativeText(QString::fromUtf8(alert.informativeText.c_str()));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < alert.buttons.size() && i < 3; i++) {
        // A button title is no mnemonic.
        QString title = QString::fromUtf8(alert.buttons[i].c_str()).replace("&", "&&");
        buttons.push_back(box.addButton(title, kRoles[i]));
    }
    if (QDialogButtonBox* row = box.findChild<QDialogButtonBox*>())
        row->setStyle(ApplicationOwnedStyle<AlertButtonStyle>());
    // The default button has the focus too, so that Space chooses it as Return does.
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton*>(buttons[std::min(alert.defaultButton, buttons.size() - 1)]));
    // Qt gives Escape only to a reject button it finds itself: say which.
    if (buttons.size() >= 2)
        box.setEscapeButton(buttons[1]);
    else if (buttons.size() == 1)
        box.setEscapeButton(buttons[0]);
    QCheckBox* check = nullptr;
    if (alert.showsCheckBox) {
        check = new QCheckBox(QString::fromUtf8(alert.checkBoxTitle.c_str()));
        check->setChecked(alert.checkBoxState);
        box.setCheckBox(check);
    }
    // Centred on the screen (the parent's when attached), as the platform's alerts are.
    box.adjustSize();
    QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect area = screen->geometry();
        box.move(area.x() + (area.width() - box.width()) / 2, area.y() + (area.height() - box.height()) / 2);
    }
    gShownAlerts.push_back(&box);
    QPointer<QWidget> owner = parent;
    box.exec();
    gShownAlerts.erase(std::find(gShownAlerts.begin(), gShownAlerts.end(), &box));
    // The window the alert was raised for takes the keys back, as when a sheet ends; a window
    // manager left to itself may give them to another of the program's windows.
    if (owner && owner->isVisible())
        owner->activateWindow();
    auto aborted = std::find(gAbortedAlerts.begin(), gAbortedAlerts.end(), &box);
    if (aborted != gAbortedAlerts.end()) {
        gAbortedAlerts.erase(aborted);
        return kAlertResponseAbort;
    }
    if (check)
        alert.checkBoxState = check->isChecked();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); i++)
        if (clicked == buttons[i])
            return kAlertFirstButtonReturn + (long)i;
    // Closed without a button.
    return kAlertResponseStop;
}

void AbortShownAlerts()
{
    for (auto it = gShownAlerts.rbegin(); it != gShownAlerts.rend(); ++it) {
        if (std::find(gAbortedAlerts.begin(), gAbortedAlerts.end(), *it) == gAbortedAlerts.end())
            gAbortedAlerts.push_back(*it);
        (*it)->done(QDialog::Rejected);
    }
}

} // namespace appkit
