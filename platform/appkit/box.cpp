/*
 * Shows a box either as a titled group frame or as a sunken horizontal line, chosen once at
 * construction. Title and title position are stored in the view and pushed together to the group
 * widget whenever either changes. A separator has no group widget, so for it both are only stored.
 */
#include "platform/appkit/box.h"

#include <QFrame>
#include <QGroupBox>

#include "font_p.h"
#include "nativewidget_p.h"

namespace appkit {

namespace {

// A group frame's border lies a little inside its frame on the left and right.
constexpr EdgeInsets kGroupBodyInsets{0, 3, 0, 3};

NativeWidget* MakeBoxWidget(BoxType type)
{
    if (type == BoxType::Separator) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return new NativeWidget(line);
    }
    auto* group = new QGroupBox;
    // Drawn on the window's background colour, then the frame and the title.
    group->setAutoFillBackground(true);
    group->setBackgroundRole(QPalette::Window);
    return new NativeWidget(group);
}

// A group box title reads & as a mnemonic marker; doubled, "A & B" shows as written.
QString Escaped(const std::string& text)
{
    return QString::fromStdString(text).replace("&", "&&");
}

} // namespace

Box::Box(const Rect& frameRect, BoxType kind) : View(frameRect, MakeBoxWidget(kind)), type(kind)
{
    // The member starts as None for kinds other than Primary; the title position of a primary box
    // keeps its declared default.
    if (type == BoxType::Primary)
        SetAlignmentRectInsets(kGroupBodyInsets);
    else
        titlePosition = BoxTitlePosition::None;
}

void Box::SetTitle(const std::string& text)
{
    title = text;
    ShowTitle();
}

void Box::SetTitlePosition(BoxTitlePosition position)
{
    titlePosition = position;
    ShowTitle();
}

void Box::ShowTitle()
{
    // None blanks only the shown title. The stored one stays and comes back with the next position
    // that shows it.
    if (auto* group = qobject_cast<QGroupBox*>(WidgetOf(this)))
        group->setTitle(titlePosition == BoxTitlePosition::None ? QString() : Escaped(title));
}

void Box::SetTitleFont(const Font& font)
{
    QWidget* widget = WidgetOf(this);
    // A nil font has no data to read, so it leaves the current font in place.
    if (widget && !font.IsNil())
        widget->setFont(font.data_()->font);
}

Font Box::TitleFont() const
{
    QWidget* widget = WidgetOf(this);
    return widget ? FontFromQt(widget->font()) : Font();
}

} // namespace appkit
