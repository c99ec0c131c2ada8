/*
 * Puts real modal alerts on the screen through appkit::RunModal and checks what the user sees and
 * what answer comes back. RunModal blocks until the alert is answered, so RunWithUser first posts
 * a piece of work to the run loop and only then enters it. That work runs while the box is up,
 * copies what is on screen into an OnScreen, and then hands the box to the test's own callback,
 * which presses a key or clicks a button and so ends the alert. The response travels back as
 * RunWithUser's result, and the checks on it come after the box is closed.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"
#include "support/ui.h"

namespace {

class PlatformAlertTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, so no test opens a modal box without a
        // window system.
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
    // Work left over from one alert is run here, so that it does not fall into the next test's
    // alert. It is called after a skipped SetUp as well.
    void TearDown() override { ui::RunPending(); }
};

// The alert on screen, as the user sees it: its buttons from left to right, the default one, and
// where it stands.
struct OnScreen {
    std::vector<std::string> buttonsLeftToRight;
    std::string defaultButton;
    QRect geometry;
    std::string title;
};

// Runs the alert for real; once it is up, reads what is on screen and lets the user act.
long RunWithUser(appkit::Alert& alert, OnScreen& seen, std::function<void(QMessageBox& box)> user)
{
    // Posted before RunModal is entered, since nothing after that call runs until the alert is
    // answered. The captures are references into this frame, which stays alive while RunModal
    // runs.
    cf::RunLoop::Post([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget is up and when it is something other than
        // a message box. The user's callback is then not called.
        if (!box) {
            ADD_FAILURE() << "no alert is up";
            return;
        }
        QList<QAbstractButton*> all = box->buttons();
        std::vector<QAbstractButton*> buttons(all.begin(), all.end());
        // QMessageBox lists its buttons in an order of its own, so the order on screen is taken
        // from the global x of each button's left edge.
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        for (QAbstractButton* button : buttons)
            seen.buttonsLeftToRight.push_back(button->text().toStdString());
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text().toStdString();
        // Read before the user acts, because acting closes the box.
        seen.geometry = box->geometry();
        seen.title = box->windowTitle().toStdString();
        user(*box);
    });
    return appkit::RunModal(alert);
}

// Compares the whole text of a button, and gives null when no button bears it.
QAbstractButton* ButtonTitled(QMessageBox& box, const char* title)
{
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace

TEST_F(PlatformAlertTest, ButtonsStandFromTheRightInTheirOrderAndEscapeChoosesTheSecond)
{
    appkit::Alert alert;
    alert.messageText = "Archivos prometidos";
    alert.informativeText = "¿Qué hacer con los archivos?";
    alert.buttons = {"Copiar", "Cancelar", "Mover a carpeta..."};
    OnScreen seen;
    long response = RunWithUser(alert, seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(response, appkit::kAlertSecondButtonReturn);
    // The first button of the alert stands rightmost, so the row from left to right is
    // alert.buttons reversed.
    EXPECT_EQ(seen.buttonsLeftToRight, (std::vector<std::string>{"Mover a carpeta...", "Cancelar", "Copiar"}));
    EXPECT_EQ(seen.defaultButton, "Copiar");
}

TEST_F(PlatformAlertTest, AnAlertCarriesTheProgramsName)
{
    // A copy of the name, so it can be put back after SetName. It is put back before the check,
    // and later tests find the name they expect.
    const std::string before = appkit::Application::Name();
    appkit::Application::SetName("Kelvaro");
    appkit::Alert alert;
    alert.buttons = {"Aceptar"};
    OnScreen seen;
    RunWithUser(alert, seen, [](QMessageBox& box) { ButtonTitled(box, "Aceptar")->click(); });
    appkit::Application::SetName(before.c_str());
    EXPECT_EQ(seen.title, "Kelvaro");
}

TEST_F(PlatformAlertTest, EachButtonAnswersItsPlaceAndReturnTheDefault)
{
    struct Case {
        // Null stands for pressing Return instead of clicking, which must give the default button,
        // here the first.
        const char* click;
        long response;
    } const cases[] = {{"Copiar", appkit::kAlertFirstButtonReturn},
                       {"Cancelar", appkit::kAlertSecondButtonReturn},
                       {"Mover a carpeta...", appkit::kAlertThirdButtonReturn},
                       {nullptr, appkit::kAlertFirstButtonReturn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click ? c.click : "Return");
        appkit::Alert alert;
        alert.buttons = {"Copiar", "Cancelar", "Mover a carpeta..."};
        OnScreen seen;
        long response = RunWithUser(alert, seen, [&](QMessageBox& box) {
            if (!c.click) {
                QTest::keyClick(&box, Qt::Key_Return);
                return;
            }
            QAbstractButton* button = ButtonTitled(box, c.click);
            ASSERT_NE(button, nullptr);
            button->click();
        });
        EXPECT_EQ(response, c.response);
    }
}

// An alert whose default is another button than the first: Return and Space choose that one, which
// has the focus, and Escape still the second.
TEST_F(PlatformAlertTest, TheDefaultButtonHasTheFocusAndReturnAndSpaceChooseIt)
{
    struct Case {
        // An index from 0 into alert.buttons. With 2, Return answers the third button, while
        // Escape still answers the second.
        size_t defaultButton;
        Qt::Key key;
        long response;
    } const cases[] = {{1, Qt::Key_Return, appkit::kAlertSecondButtonReturn},
                       {1, Qt::Key_Space, appkit::kAlertSecondButtonReturn},
                       {2, Qt::Key_Return, appkit::kAlertThirdButtonReturn},
                       {2, Qt::Key_Escape, appkit::kAlertSecondButtonReturn},
                       {0, Qt::Key_Space, appkit::kAlertFirstButtonReturn}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.defaultButton) + " " + std::to_string(c.key));
        appkit::Alert alert;
        alert.buttons = {"Sobrescribir", "Cancelar", "Omitir"};
        alert.defaultButton = c.defaultButton;
        OnScreen seen;
        // Filled inside the callback, because the focus can only be asked for while the box is up.
        std::string focused;
        long response = RunWithUser(alert, seen, [&](QMessageBox& box) {
            QWidget* focus = box.focusWidget();
            if (auto* button = qobject_cast<QAbstractButton*>(focus))
                focused = button->text().toStdString();
            // The key goes where the window system sends it: to the widget with the focus.
            QTest::keyClick(focus ? focus : &box, c.key);
        });
        EXPECT_EQ(response, c.response);
        EXPECT_EQ(seen.defaultButton, alert.buttons[c.defaultButton]);
        EXPECT_EQ(focused, alert.buttons[c.defaultButton]);
    }
}

TEST_F(PlatformAlertTest, AnAlertOfItsOwnIsCentredOnTheScreenAndGivesBackItsCheckBox)
{
    appkit::Alert alert;
    alert.messageText = "Error";
    alert.informativeText = "No se pudo grabar.";
    alert.buttons = {"Aceptar"};
    alert.showsCheckBox = true;
    alert.checkBoxTitle = "No volver a mostrar";
    alert.checkBoxState = false;
    OnScreen seen;
    long response = RunWithUser(alert, seen, [](QMessageBox& box) {
        ASSERT_NE(box.checkBox(), nullptr);
        // The box starts unchecked, so one click turns it on, and RunModal must write that back
        // into alert.checkBoxState.
        box.checkBox()->click();
        ButtonTitled(box, "Aceptar")->click();
    });
    EXPECT_EQ(response, appkit::kAlertFirstButtonReturn);
    EXPECT_TRUE(alert.checkBoxState);
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::center rounds down to whole pixels, so two rectangles with the same middle may differ
    // by one.
    EXPECT_NEAR(seen.geometry.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(seen.geometry.center().y(), screen.center().y(), 1);
}
