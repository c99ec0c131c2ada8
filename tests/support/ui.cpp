/*
 * Lets a test use the program's windows as a person would and read back what they show, by
 * reaching through each appkit view to the Qt widget behind it. Input helpers turn view positions
 * and macOS key codes into Qt events, and many of them then call RunPending, so that the effects
 * are in place when they return. The reading helpers take texts, geometry or pixels from the
 * widgets. Start has to succeed before the others are used, and helpers that go through a window's
 * handle need a window that has been shown.
 */
#include "support/ui.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "appkit/nativewidget_p.h"
#include "appkit/keycodes_p.h"
#include "appkit/menu_p.h"
#include "appkit/window_p.h"
#include "platform/appkit/keyboardlayout.h"
#include "platform/appkit/application.h"
#include "platform/appkit/combobox.h"
#include "platform/appkit/popupbutton.h"
#include "platform/appkit/tabview.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/button.h"
#include "platform/appkit/window.h"
#include "platform/appkit/event.h"
#include "platform/appkit/view.h"
#include "platform/corefoundation/runloop.h"

namespace ui {

bool Start()
{
    // Tests in one process share the application, so a second call succeeds without creating
    // another.
    if (appkit::Application::Exists())
        return true;
    // Qt goes on referring to argc and argv while the application lives, so they must outlast this
    // call.
    static int argc = 1;
    static char name[] = "kelvaro-test";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv);
}

// The number of passes is bounded, so work that keeps posting itself cannot hang the test. Timers
// that are not yet due are not waited for.
void RunPending()
{
    // Work posted by what runs is run too; deferred deletions need their own pass.
    for (int pass = 0; pass < 8; pass++) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// False when the window has no widget, or when it is not exposed within Qt's default waiting time.
bool WaitExposed(appkit::Window& window)
{
    QWidget* widget = appkit::WindowWidgetOf(window);
    return widget && QTest::qWaitForWindowExposed(widget);
}

namespace {

// The field's editor: its own widget, or the one inside a combo box.
QLineEdit* EditorOf(appkit::TextField& field)
{
    // Null when the widget is neither a line editor nor an editable combo box; ShownText turns
    // that into an empty string.
    QWidget* widget = appkit::WidgetOf(&field);
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(widget);
}

} // namespace

// Makes the field first responder on the appkit side and gives its editor the Qt focus as a mouse
// click would, then types key by key. Nothing here clears the field first. The field must be one
// that EditorOf finds an editor for.
void TypeText(appkit::TextField& field, const std::string& text)
{
    QLineEdit* edit = EditorOf(field);
    if (appkit::Window* window = field.GetWindow())
        window->MakeFirstResponder(&field);
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

std::string ShownText(appkit::TextField& field)
{
    QLineEdit* edit = EditorOf(field);
    return edit ? edit->text().toStdString() : std::string();
}

void PickComboBoxRow(appkit::ComboBox& box, int row)
{
    auto* combo = static_cast<QComboBox*>(appkit::WidgetOf(&box));
    // Eight pixels in from the right edge is on the arrow, which opens the list even when the box
    // is editable and a click further left would only place the cursor.
    QTest::mouseClick(combo, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(combo->width() - 8, combo->height() / 2));
    RunPending();
    // The row is chosen with the keys (a click right after the list opened may be taken as the
    // end of the click that opened it).
    QAbstractItemView* list = combo->view();
    // Home makes the start independent of the current choice, so row 2 is Home, Down, Down,
    // Return. The list must be open already, hence the RunPending before.
    QTest::keyClick(list, Qt::Key_Home);
    for (int at = 0; at < row; at++)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    RunPending();
}

void OpenComboBoxList(appkit::ComboBox& box)
{
    auto* combo = static_cast<QComboBox*>(appkit::WidgetOf(&box));
    QTest::mouseClick(combo, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(combo->width() - 8, combo->height() / 2));
    RunPending();
}


void ClientGeometry(appkit::Window& window, int& x, int& y, int& width, int& height)
{
    // QWidget's geometry leaves out the window frame, so this is the client area in screen
    // coordinates.
    QRect client = appkit::WindowWidgetOf(window)->geometry();
    x = client.x();
    y = client.y();
    width = client.width();
    height = client.height();
}

namespace {

// The window system gives the window a new client rectangle, as after a user's drag.
void SetSystemGeometry(appkit::Window& window, const QRect& rect)
{
    // The rectangle is set on the native handle, not the widget, so the widget learns of it
    // through events as it does when the window system resizes it. Without a handle nothing moves.
    QWidget* widget = appkit::WindowWidgetOf(window);
    if (QWindow* handle = widget ? widget->windowHandle() : nullptr)
        handle->setGeometry(rect);
    RunPending();
}

} // namespace

void DragFrameEdge(appkit::Window& window, FrameEdge edge, int dx, int dy)
{
    QRect r = appkit::WindowWidgetOf(window)->geometry();
    int left = r.left();
    int top = r.top();
    // Computed from the width because QRect::right() is one less than the true edge, which would
    // shrink the window by a pixel at each drag.
    int right = r.left() + r.width();
    int bottom = r.top() + r.height();
    bool moveLeft = edge == FrameEdge::Left || edge == FrameEdge::TopLeft || edge == FrameEdge::BottomLeft;
    bool moveRight = edge == FrameEdge::Right || edge == FrameEdge::TopRight || edge == FrameEdge::BottomRight;
    bool moveTop = edge == FrameEdge::Top || edge == FrameEdge::TopLeft || edge == FrameEdge::TopRight;
    bool moveBottom = edge == FrameEdge::Bottom || edge == FrameEdge::BottomLeft || edge == FrameEdge::BottomRight;
    if (moveLeft)
        left += dx;
    if (moveRight)
        right += dx;
    if (moveTop)
        top += dy;
    if (moveBottom)
        bottom += dy;
    // With left 100, width 300 and the left edge dragged by 20, left becomes 120, right stays 400
    // and the width 280. A corner moves two edges; edges not named stay where they were.
    SetSystemGeometry(window, QRect(left, top, right - left, bottom - top));
}

void DragWindow(appkit::Window& window, int dx, int dy)
{
    SetSystemGeometry(window, appkit::WindowWidgetOf(window)->geometry().translated(dx, dy));
}

void ClickMaximizeButton(appkit::Window& window)
{
    QWidget* widget = appkit::WindowWidgetOf(window);
    // The maximized state is added to the states the window already has, on the handle, so that
    // the widget hears of it from outside.
    if (QWindow* handle = widget ? widget->windowHandle() : nullptr)
        handle->setWindowStates(handle->windowStates() | Qt::WindowMaximized);
    RunPending();
}

namespace {

QPoint InWindow(appkit::View& view, double x, double y)
{
    // Mouse events are sent to the top-level window's handle, so a position in the view has to
    // become one in that window. Fractions are cut off: 10.9 becomes 10.
    QWidget* widget = appkit::WidgetOf(&view);
    return widget->mapTo(widget->window(), QPoint((int)x, (int)y));
}

QWindow* HandleOf(appkit::View& view)
{
    return appkit::WidgetOf(&view)->window()->windowHandle();
}

} // namespace

namespace {

// Command becomes Qt's Control and Control becomes Meta, the pairing Qt itself uses on macOS. Caps
// Lock has no Qt modifier and is dropped here; SendKey passes it on as a native modifier.
Qt::KeyboardModifiers QtModifiersOf(unsigned modifierFlags)
{
    Qt::KeyboardModifiers modifiers;
    if (modifierFlags & appkit::kEventModifierShift)
        modifiers |= Qt::ShiftModifier;
    if (modifierFlags & appkit::kEventModifierCommand)
        modifiers |= Qt::ControlModifier;
    if (modifierFlags & appkit::kEventModifierOption)
        modifiers |= Qt::AltModifier;
    if (modifierFlags & appkit::kEventModifierControl)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

} // namespace

void MousePress(appkit::View& view, double x, double y, unsigned modifierFlags)
{
    // Sent through the window handle, so Qt picks the widget under the point itself and anything
    // lying over the view gets the press instead. The button stays down until MouseRelease, which
    // leaves room for MouseMove between them.
    QTest::mousePress(HandleOf(view), Qt::LeftButton, QtModifiersOf(modifierFlags), InWindow(view, x, y));
    RunPending();
}

void MouseRelease(appkit::View& view, double x, double y, unsigned modifierFlags)
{
    QTest::mouseRelease(HandleOf(view), Qt::LeftButton, QtModifiersOf(modifierFlags), InWindow(view, x, y));
    RunPending();
}

void RightClick(appkit::View& view, double x, double y)
{
    QTest::mouseClick(HandleOf(view), Qt::RightButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void MouseDoubleClick(appkit::View& view, double x, double y)
{
    QTest::mouseDClick(HandleOf(view), Qt::LeftButton, Qt::KeyboardModifiers(), InWindow(view, x, y));
    RunPending();
}

void Wheel(appkit::View& view, double x, double y, int vertical, int horizontal, bool pixels)
{
    QWidget* widget = appkit::WidgetOf(&view);
    QPointF local(x, y);
    QPoint delta(horizontal, vertical);
    // The amount goes in as a pixel delta, as from a touchpad, or as an angle delta, as from a
    // wheel, where 120 is one notch; the other stays null. The event is sent straight to the
    // view's widget, not by way of the window.
    QWheelEvent wheel(local, widget->mapToGlobal(local), pixels ? delta : QPoint(), pixels ? QPoint() : delta,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
    RunPending();
}

void MouseMove(appkit::View& view, double x, double y)
{
    QTest::mouseMove(HandleOf(view), InWindow(view, x, y));
    RunPending();
}

namespace {


// Null once the window is gone (a key may close it).
QWidget* FocusOf(appkit::Window& window)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    if (!top)
        return nullptr;
    // With no focused child the top-level widget gets the key.
    return top->focusWidget() ? top->focusWidget() : top;
}

// The window system's key event for a macOS key code: its xkb key code, its toolkit key (the
// character Shift gives for a key that is not a letter: Key_Question for Shift and '/') and,
// when no shortcut modifier is held, the text the US layout types.
void SendKey(appkit::Window& window, bool press, unsigned short keyCode, unsigned flags, bool repeat)
{
    int key = appkit::QtKeyOfKeyCode(keyCode);
    char16_t c = 0;
    size_t length = 0;
    uint32_t modifiers = (flags & appkit::kEventModifierShift) ? appkit::kUCModifierShift : 0;
    if (flags & appkit::kEventModifierCapsLock)
        modifiers |= appkit::kUCModifierCapsLock;
    // The layout is fixed to US, so the characters do not depend on the machine the test runs on.
    auto us = appkit::USKeyboardLayout();
    appkit::UCKeyTranslate(us.get(), keyCode, appkit::kUCKeyActionDown, modifiers, appkit::KeyboardType(),
                           appkit::kUCKeyTranslateNoDeadKeysMask, nullptr, 1, &length, &c);
    if (!length)
        c = 0;
    // Qt's key values for these characters equal their codes, so Shift and '1' gives Key_Exclam.
    // Letters keep their key, and control characters such as Return's fail isPrint.
    if ((flags & appkit::kEventModifierShift) && c && QChar(c).isPrint() && !QChar(c).isLetter())
        key = QChar(c).unicode();
    QString typed;
    // With Command, Option or Control held the text stays empty, so that an editor does not insert
    // a character for a shortcut.
    if (c && !(flags & (appkit::kEventModifierCommand | appkit::kEventModifierOption | appkit::kEventModifierControl)))
        typed = QString(QChar(c));
    // 0x2 is the Lock bit of an X11 modifier state, the way Caps Lock reaches the receiver.
    unsigned native = (flags & appkit::kEventModifierCapsLock) ? 0x2 : 0;
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, QtModifiersOf(flags), appkit::XkbOfKeyCode(keyCode),
                    0, native, typed, repeat);
    // Looked up anew for each event, because the key before may have moved the focus or closed the
    // window.
    if (QWidget* focus = FocusOf(window))
        QCoreApplication::sendEvent(focus, &event);
}

// The modifier keys of the flags in the order they go down, with their key codes.
struct ModifierKey {
    unsigned flag;
    unsigned short keyCode;
};
// KeyClick walks this table forwards to press and backwards to release, so its order decides the
// order of the events.
const ModifierKey kModifierKeys[] = {
    {appkit::kEventModifierShift, appkit::kKeyCodeShift},
    {appkit::kEventModifierCommand, appkit::kKeyCodeCommand},
    {appkit::kEventModifierOption, appkit::kKeyCodeOption},
    {appkit::kEventModifierControl, appkit::kKeyCodeControl},
};

} // namespace

void KeyClick(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags)
{
    // The modifiers go down first and come up last, each with the flags held before it. The
    // window is kept while its keys run (one may close it).
    window.Retain();
    // Caps Lock counts as already on, so it travels in the flags without key events of its own.
    // For Shift and Command: Shift goes down with nothing held, Command with Shift; then Command
    // comes up with both held, and Shift with Shift.
    unsigned held = modifierFlags & appkit::kEventModifierCapsLock;
    for (const ModifierKey& modifier : kModifierKeys)
        if (modifierFlags & modifier.flag) {
            SendKey(window, true, modifier.keyCode, held, false);
            held |= modifier.flag;
        }
    SendKey(window, true, keyCode, modifierFlags, false);
    SendKey(window, false, keyCode, modifierFlags, false);
    for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
        if (modifierFlags & it->flag) {
            SendKey(window, false, it->keyCode, held, false);
            held &= ~it->flag;
        }
    RunPending();
    // Released only after the pending work, which may still use the window; this may be the last
    // reference, so the window is not touched afterwards.
    window.Release();
}

// Sends the one key event only: modifiers travel as flags, without presses of their own as in
// KeyClick. Setting repeat marks the event as auto-repeat, as for a key held down.
void KeyPress(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags, bool repeat)
{
    SendKey(window, true, keyCode, modifierFlags, repeat);
    RunPending();
}

void KeyRelease(appkit::Window& window, unsigned short keyCode, unsigned modifierFlags)
{
    SendKey(window, false, keyCode, modifierFlags, false);
    RunPending();
}

void KeyboardLayoutChanged()
{
    // Only the notice is delivered, to the application object; the machine's layout is not
    // changed.
    QEvent change(QEvent::KeyboardLayoutChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    RunPending();
}

namespace {

std::string EntryText(const QAction* action)
{
    // Qt doubles an ampersand that is to be shown, so "Save && Quit" reads "Save & Quit". A single
    // one, marking a mnemonic, stays in the text.
    return action->text().replace("&&", "&").toStdString();
}

} // namespace

std::vector<std::string> OpenedMenuEntries(appkit::Menu& menu)
{
    std::vector<std::string> entries;
    QMenu* widget = appkit::MenuWidgetOf(menu);
    if (!widget)
        return entries;
    // Lets the menu bring its entries up to date as it does on opening, without showing it or
    // entering its loop. This must come before the actions are read.
    emit widget->aboutToShow();
    for (const QAction* action : widget->actions()) {
        if (!action->isVisible())
            continue;
        if (action->isSeparator())
            entries.push_back("-");
        else
            entries.push_back((action->isChecked() ? "✓ " : "") + EntryText(action));
    }
    return entries;
}

bool ChooseOpenedMenuEntry(appkit::Menu& menu, const std::string& text)
{
    QMenu* widget = appkit::MenuWidgetOf(menu);
    if (!widget)
        return false;
    // Matches the text as OpenedMenuEntries lists it but without the check mark, and takes the
    // first match. aboutToShow is not emitted here, so entries filled in on opening need
    // OpenedMenuEntries first.
    for (QAction* action : widget->actions())
        if (action->isVisible() && !action->isSeparator() && EntryText(action) == text) {
            action->trigger();
            RunPending();
            return true;
        }
    return false;
}

void PickPullDownItem(appkit::PopUpButton& button, int position)
{
    auto* push = static_cast<QPushButton*>(appkit::WidgetOf(&button));
    QMenu* menu = push->menu();
    // The menu runs its own loop once shown: the pick is made from inside it.
    QTimer::singleShot(0, menu, [menu, position] {
        // The position counts every action, separators and hidden ones too. One out of range
        // closes the menu with Escape; otherwise its loop would go on and the click below would
        // not return.
        if (position < 0 || position >= menu->actions().size()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QRect item = menu->actionGeometry(menu->actions().at(position));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::KeyboardModifiers(), item.center());
    });
    QTest::mouseClick(push, Qt::LeftButton, Qt::KeyboardModifiers(), push->rect().center());
    RunPending();
}

void ClickTab(appkit::TabView& tabView, int index)
{
    // Takes the first tab bar found below the view's widget; the index must be that of an existing
    // tab.
    QTabBar* bar = appkit::WidgetOf(&tabView)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::KeyboardModifiers(), bar->tabRect(index).center());
    RunPending();
}

void SetApplicationActive(bool active)
{
    // The window system's word that the application's state changed.
    emit qApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
    RunPending();
}

std::string ScreenCasePlatform(const std::string& screenCase)
{
    // Names Qt's offscreen platform with a screen layout read from a JSON file: a case "two" ends
    // in "/two.json". Qt chooses its platform when the application is created, so this has to be
    // in place before Start.
    return "offscreen:configfile=" KELVARO_TEST_SCREENS_DIR "/" + screenCase + ".json";
}

int Picture::Count(uint32_t rgb, int tolerance, int x, int y, int w, int h) const
{
    int count = 0;
    // The rectangle is clipped to the picture, so parts outside count nothing. Each colour channel
    // may differ by the tolerance and alpha is ignored: for 0x102030 and tolerance 2, 0x122032
    // counts and 0x132030 does not.
    for (int row = std::max(0, y); row < std::min(height, y + h); row++)
        for (int column = std::max(0, x); column < std::min(width, x + w); column++) {
            uint32_t p = At(column, row);
            bool near = true;
            for (int shift : {16, 8, 0})
                near = near && std::abs((int)((p >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) <= tolerance;
            count += near ? 1 : 0;
        }
    return count;
}

bool Picture::Save(const std::string& path) const
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.setPixel(x, y, At(x, y));
    QString file = QString::fromStdString(path);
    // QImage does not create directories when it saves, so the path is made first.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return image.save(file, "PNG");
}

Picture GrabView(appkit::View& view)
{
    Picture picture;
    QWidget* widget = appkit::WidgetOf(&view);
    if (!widget)
        return picture;
    // Outstanding layout and updates are finished first, so that the picture shows the current
    // state.
    RunPending();
    // In this format a pixel reads as 0xAARRGGBB. On a scaled screen the grab is in device pixels,
    // so the picture can be larger than the view.
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    picture.width = image.width();
    picture.height = image.height();
    picture.pixels.reserve((size_t)picture.width * picture.height);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            picture.pixels.push_back(image.pixel(x, y));
    return picture;
}

namespace {

// Gives lines such as "Save: needs 40.2, has 35.0", the form in which TextsCut reports.
std::string CutLine(const std::string& text, double needs, double has)
{
    char line[64];
    snprintf(line, sizeof line, ": needs %.1f, has %.1f", needs, has);
    return text + line;
}

void CollectTextsCut(appkit::View& view, std::vector<std::string>& cut)
{
    // Leaves out the whole subtree, since nothing below a hidden view is shown.
    if (view.IsHidden())
        return;
    QWidget* widget = appkit::WidgetOf(&view);
    if (auto* field = dynamic_cast<appkit::TextField*>(&view); field && widget &&
                                                                field->FieldKind() == appkit::TextField::kStatic) {
        const QString text = QString::fromStdString(field->Text());
        const appkit::Rect frame = field->Frame();
        // Measured against the rectangle the field draws its text in, which can be smaller than
        // its frame.
        const appkit::Rect room = field->DrawingRectForBounds(appkit::MakeRect(0, 0, frame.size.width, frame.size.height));
        const QFontMetricsF metrics(widget->font());
        const double width = metrics.horizontalAdvance(text);
        // The 0.01 absorbs rounding in the font metrics: 80.005 in a room of 80 still fits.
        if (!text.isEmpty() && width > room.size.width + 0.01) {
            // A text that wraps shows whole when its lines fit the height.
            QRectF wrapped = metrics.boundingRect(QRectF(0, 0, room.size.width, 1e6), Qt::TextWordWrap, text);
            bool wraps = field->LineBreak() == appkit::FieldLineBreak::Clip;
            if (!wraps || wrapped.width() > room.size.width + 0.01 || wrapped.height() > room.size.height + 0.01)
                cut.push_back(CutLine(text.toStdString(), width, room.size.width));
        }
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        const QFontMetricsF metrics(button->font());
        // The text as the button shows it (a mnemonic's marker is no character).
        QString text = button->text();
        // The doubled ampersands are parked as \x01 while the single ones are removed, so "&Save
        // && Close" becomes "Save & Close". Removing first would lose the shown one.
        text.replace("&&", "\x01").remove('&').replace("\x01", "&");
        const double width = metrics.horizontalAdvance(text);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QStyle* style = button->style();
        double room = 0;
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            QStyle::SubElement contents = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                                          : QStyle::SE_RadioButtonContents;
            // The style's contents rectangle leaves out the box or circle, so only the space for
            // the label counts.
            room = style->subElementRect(contents, &option, button).width();
        } else if (auto* push = qobject_cast<QPushButton*>(button)) {
            if (push->menu())
                option.features |= QStyleOptionButton::HasMenu;
            room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            if (push->menu())
                room -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, button);
            // The icon and a gap of 4 share the contents with the text: a room of 100 with a 16
            // wide icon leaves 80.
            if (!button->icon().isNull())
                room -= button->iconSize().width() + 4;
        } else {
            // For other kinds of button no room is worked out, and making it equal to the width
            // keeps them from being reported.
            room = width;
        }
        if (width > room + 0.01)
            cut.push_back(CutLine(text.toStdString(), width, room));
    }
    // A view's own text is reported before those of its subviews.
    for (appkit::View* sub : view.Subviews())
        CollectTextsCut(*sub, cut);
}

} // namespace

std::vector<std::string> TextsCut(appkit::View& view)
{
    std::vector<std::string> cut;
    CollectTextsCut(view, cut);
    return cut;
}

std::vector<std::string> TextsNamingAnotherDesktop(appkit::View& view)
{
    std::vector<std::string> found;
    QWidget* top = appkit::WidgetOf(&view);
    if (!top)
        return found;
    QStringList texts;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // findChildren returns descendants only, so the view's own widget is added. Hidden widgets are
    // included, as are tool tips and the entries of combo boxes and button menus.
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* push = qobject_cast<QPushButton*>(widget); push && push->menu())
            for (QAction* action : push->menu()->actions())
                texts << action->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->placeholderText();
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); i++)
                texts << combo->itemText(i);
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); i++)
                texts << tabs->tabText(i);
    }
    for (const QString& text : texts)
        for (const char* word : {"\u2318", "\u2325", "Finder", "Apple Mail"})
            if (text.contains(QString::fromUtf8(word))) {
                found.push_back(text.toStdString());
                // One word is enough, so a text containing two of them is listed once. The same
                // text on two widgets is listed twice.
                break;
            }
    return found;
}

void CentreInWindow(appkit::View& view, int& x, int& y)
{
    QWidget* widget = appkit::WidgetOf(&view);
    // The result is in the top-level window's coordinates, those ClickInWindow takes.
    QPoint centre = widget->mapTo(widget->window(), widget->rect().center());
    x = centre.x();
    y = centre.y();
}

bool MenuBarTitleCentre(appkit::Window& window, int index, int& x, int& y)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    auto* bar = top ? top->findChild<QMenuBar*>() : nullptr;
    // On failure x and y keep the values the caller gave them. The index counts the bar's actions
    // from 0, hidden ones included.
    if (!bar || index < 0 || index >= bar->actions().size())
        return false;
    QPoint centre = bar->mapTo(top, bar->actionGeometry(bar->actions().at(index)).center());
    x = centre.x();
    y = centre.y();
    return true;
}

void ClickInWindow(appkit::Window& window, int x, int y)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(x, y));
    RunPending();
}

void TypeInWindow(appkit::Window& window, char letter, unsigned modifierFlags)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    // The letter is sent in upper case, as Qt names its letter keys, without adding Shift. It
    // enters at the window handle, so Qt's shortcuts see it before the focused widget, whereas
    // SendKey goes straight to that widget.
    QTest::keyClick(top->windowHandle(), (char)QChar(letter).toUpper().toLatin1(), QtModifiersOf(modifierFlags));
    RunPending();
}

void ClickCloseBox(appkit::Window& window)
{
    QWidget* top = appkit::WindowWidgetOf(window);
    // Closing the handle asks the window as its title bar would, so the window can still refuse.
    top->windowHandle()->close();
    RunPending();
}

bool ClickAlertButton(const std::string& title)
{
    // The alert has to be up already, so when it runs its own loop the call must come from inside
    // that loop, for example from a timer.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return false;
    for (QAbstractButton* button : box->buttons())
        if (button->text().toStdString() == title) {
            QPoint centre = button->mapTo(box, button->rect().center());
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::KeyboardModifiers(), centre);
            // Returns without RunPending and without touching the box again, since the click may
            // have ended the alert.
            return true;
        }
    return false;
}

bool ClickOpenMenuEntry(const std::string& text)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    // The raw action text is compared, so mnemonic marks and doubled ampersands must be given as
    // stored, unlike in ChooseOpenedMenuEntry.
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->text().toStdString() == text) {
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::KeyboardModifiers(),
                              menu->actionGeometry(action).center());
            return true;
        }
    return false;
}

bool EscapeOpenMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    // Escape goes to the popup Qt reports as active, so with a submenu open its parent may remain
    // and need another call.
    QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
    RunPending();
    return true;
}

} // namespace ui
