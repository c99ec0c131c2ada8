#include "platform/appkit/button.h"

#include <QPushButton>

#include "nativewidget_p.h"

namespace appkit {

struct ButtonAccess {
    static void Clicked(Button* button) { button->Clicked(); }
};

namespace {

NativeWidget* MakePushButton(Button* button, const std::string& title)
{
    auto* push = new QPushButton(QString::fromStdString(title));
    push->setAutoDefault(false);
    QObject::connect(push, &QPushButton::clicked, push, [button] { ButtonAccess::Clicked(button); });
    return new NativeWidget(push);
}

QPushButton* PushButtonOf(const View* view)
{
    return static_cast<QPushButton*>(WidgetOf(view));
}

} // namespace

Button::Button(const Rect& frameRect, const std::string& title) : View(frameRect, MakePushButton(this, title))
{
}

std::string Button::Title() const
{
    QPushButton* push = PushButtonOf(this);
    return push ? push->text().toStdString() : std::string();
}

void Button::SetKeyEquivalent(const std::string& characters, unsigned modifierMask)
{
    keyEquivalent = characters;
    keyEquivalentMask = modifierMask & kEventModifierDeviceIndependentMask;
}

void Button::PerformClick()
{
    if (QPushButton* push = PushButtonOf(this))
        push->click();
}

bool Button::IsEnabled() const
{
    QPushButton* push = PushButtonOf(this);
    return push && push->isEnabled();
}

void Button::SetEnabled(bool enabled)
{
    if (QPushButton* push = PushButtonOf(this))
        push->setEnabled(enabled);
}

bool Button::PerformKeyEquivalent(const Event& event)
{
    if (keyEquivalent.empty() || !IsEnabled() || IsHiddenOrHasHiddenAncestor())
        return false;
    unsigned held = event.modifierFlags & kEventModifierDeviceIndependentMask & ~kEventModifierCapsLock;
    if (event.charactersIgnoringModifiers != keyEquivalent || held != keyEquivalentMask)
        return false;
    PerformClick();
    return true;
}

} // namespace appkit
